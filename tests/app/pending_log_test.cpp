#include "app/pending_log.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/path_text.h"
#include "platform/code_page.h"
#include "test_support.h"

namespace quorvel::app {
namespace {

using test::Sjis;

// How the box has always shown a line: as UTF-8 when it is, else as ReadableText reads it.
QString ShownAs(std::string_view line) {
  if (IsValidUtf8(line)) return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  return QString::fromStdString(ReadableText(line));
}

QString OneLine(std::string_view line) {
  PendingLog log;
  log.AddLine(line);
  return log.Take();
}

TEST(PendingLogTest, LinesAreShownAsTheirText) {
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"empty", ""},
      {"ASCII, longer than eight bytes", "  変換先: /home/user/logs/board.txt"},
      {"ASCII only", "/var/tmp/a very long path name/with blanks/and more.log"},
      {"two-byte characters", "caf\xC3\xA9 \xC2\xA9 \xC2\x80 \xDF\xBF"},
      {"three-byte characters", "  発言番号 00001 と 00003 の間が欠落しています"},
      {"the first and last three-byte characters", "\xE0\xA0\x80 \xEF\xBF\xBF \xEE\x80\x80"},
      {"four-byte characters, as surrogate pairs", "\xF0\x9F\x98\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"},
      {"a character across the eight-byte step", "1234567\xE3\x81\x82" "89"},
      {"a Shift-JIS file name", "変換元: /logs/" + Sjis("過去ログ.dat")},
      {"a lone trail byte", "abc\x80" "def"},
      {"an overlong two-byte form", "a\xC0\xAF"},
      {"an overlong three-byte form", "a\xE0\x80\xAF"},
      {"an overlong four-byte form", "a\xF0\x80\x80\xAF"},
      {"a surrogate", "a\xED\xA0\x80"},
      {"past U+10FFFF", "a\xF4\x90\x80\x80"},
      {"a lead byte that never leads", "a\xF5\x80\x80\x80 b\xFF"},
      {"a character cut short at the end", "/logs/\xE3\x81"},
      {"a character cut short by a blank", "/logs/\xE3\x81 x"},
      {"noncharacters", "\xEF\xBF\xBE \xEF\xB7\x90 \xF4\x8F\xBF\xBE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OneLine(c.line), ShownAs(c.line) + u'\n');
  }
  // The Shift-JIS name reads as its characters.
  EXPECT_EQ(OneLine("/logs/" + Sjis("過去ログ.dat")), QStringLiteral("/logs/過去ログ.dat\n"));
  // A byte order mark at the start of a line is one of its characters (a file name may begin
  // with one), not dropped as QString::fromUtf8 drops it.
  EXPECT_EQ(OneLine("\xEF\xBB\xBF" "a"), QStringLiteral(u"\uFEFFa\n"));
}

TEST(PendingLogTest, RandomBytesAreShownAsBefore) {
  // Bytes of every kind, mostly the pieces of characters, valid or not.
  const std::vector<std::string> pieces = {
      "a", "/", " ", "\t", "\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x98\x80", "\x80", "\xBF",
      "\xC0", "\xE0", "\xED\xA0", "\xF4\x90", "\xFF", Sjis("表"), "12345678"};
  std::mt19937 random(16);
  for (int round = 0; round < 2000; ++round) {
    std::string line;
    const int count = static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) line += pieces[random() % pieces.size()];
    ASSERT_EQ(OneLine(line), ShownAs(line) + u'\n') << testing::PrintToString(line);
  }
}

// The box's text of a burst of lines: each line ended by a LF. With more than 2000 lines, the
// line ends (a line's own LF too) are counted, and all but the first 64, each 64th, the last 64
// of the others and the very last are line separators.
QString Burst(const std::vector<std::string>& lines) {
  QString text;
  for (const std::string& line : lines) text += QString::fromStdString(line) + u'\n';
  if (lines.size() <= 2000) return text;
  std::vector<qsizetype> joined;
  int lineEnds = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'\n') continue;
    ++lineEnds;
    if (lineEnds > 64 && lineEnds % 64 != 0) joined.push_back(i);
  }
  if (joined.size() > 64) joined.resize(joined.size() - 64); else joined.clear();
  for (qsizetype at : joined) {
    if (at + 1 < text.size()) text[at] = QChar::LineSeparator;
  }
  return text;
}

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> lines;
  for (int line = 1; line <= count; ++line) lines.push_back("  " + std::to_string(line) + " 行目");
  return lines;
}

QString Added(const std::vector<std::string>& lines) {
  PendingLog log;
  for (const std::string& line : lines) log.AddLine(line);
  return log.Take();
}

TEST(PendingLogTest, ManyLinesAreJoinedIntoParagraphs) {
  for (int count : {1, 63, 64, 2000, 2001, 4096, 4097, 5000}) {
    SCOPED_TRACE(count);
    const QString text = Added(Numbered(count));
    EXPECT_EQ(text, Burst(Numbered(count)));
    // Paragraphs of up to 64 lines once there are many, but for the lines at either end.
    QStringList paragraphs = text.split(u'\n');
    ASSERT_EQ(paragraphs.takeLast(), QString());
    for (qsizetype k = 0; k < paragraphs.size(); ++k) {
      const qsizetype lines = paragraphs[k].count(QChar(QChar::LineSeparator)) + 1;
      const bool atAnEnd = k < 64 || k >= paragraphs.size() - 64;
      EXPECT_TRUE(count <= 2000 || atAnEnd ? lines == 1 : lines <= 64) << k << ": " << lines;
    }
    EXPECT_EQ(count <= 2000, paragraphs.size() == count);
  }
}

TEST(PendingLogTest, ALineBreakInALineEndsALineToo) {
  // A file name may hold a LF: it shifts the paragraphs as a line end, yet the lines that
  // decide whether they are many are the run's own.
  for (int count : {10, 2000, 3000}) {
    SCOPED_TRACE(count);
    std::vector<std::string> lines = Numbered(count);
    lines[1] += " /a\nb";
    lines[7] += " /c\nd\ne";
    lines.back() += " /f\ng";
    EXPECT_EQ(Added(lines), Burst(lines));
  }
}

TEST(PendingLogTest, TakeStartsANewBurst) {
  PendingLog log;
  EXPECT_TRUE(log.Empty());
  for (const std::string& line : Numbered(3000)) log.AddLine(line);
  EXPECT_FALSE(log.Empty());
  EXPECT_EQ(log.Take(), Burst(Numbered(3000)));
  EXPECT_TRUE(log.Empty());
  EXPECT_EQ(log.Take(), QString());
  for (const std::string& line : Numbered(5)) log.AddLine(line);
  EXPECT_EQ(log.Take(), Burst(Numbered(5)));
}

}  // namespace
}  // namespace quorvel::app
