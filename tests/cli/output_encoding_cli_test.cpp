// Results written in another code page than the log's, as other programs read them back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "test_support.h"

namespace {

using quorvel::test::CliResult;
using quorvel::test::ReadFile;
using quorvel::test::RunConvert;
using quorvel::test::Sjis;
using quorvel::test::TempDir;
using quorvel::test::WriteFile;

// glibc's iconv reading a file of the folder as EUC-JP: its exit status and the UTF-8 it wrote.
struct ReadBack {
  int status = -1;
  std::string text;
};

ReadBack ReadAsEucJp(const TempDir& dir, const std::string& name) {
  const std::string command = "cd '" + dir.Path().string() + "' && iconv -f EUC-JP -t UTF-8 '" +
                              name + "' >read-back.txt 2>iconv-error.txt";
  ReadBack result;
  const int raw = std::system(command.c_str());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.text = ReadFile(dir.File("read-back.txt"));
  return result;
}

bool HaveIconv() { return std::system("iconv -l >/dev/null 2>&1") == 0; }

std::string PostWithSubject(int number, const std::string& subject, const std::string& body) {
  return std::to_string(number) + "<>0<><>" + subject + "<><><>name<><>" + body +
         "<>1000000000<>pw<>192.0.2.1<><><><><>\r\n";
}

std::size_t Count(const std::string& text, char c) {
  std::size_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

// The log's entry for the characters that became "?", or empty when there is none.
std::string ReplacedEntry(std::size_t count) {
  return "  変換できない文字 " + std::to_string(count) + " 個を ? にしました\n";
}

TEST(EucJpOutput, ReadsBackThroughIconvAsTheCharactersItCouldHold) {
  if (!HaveIconv()) GTEST_SKIP() << "no iconv";
  // cp932's extensions (NEC's row 13, the IBM kanji) have no place in EUC-JP as other programs
  // read it; JIS X 0208 and the half-width kana have.
  const struct {
    const char* what;
    std::string cp932;
    std::string readBack;  // UTF-8, as iconv reads the result
  } rows[] = {
      {"circled digit one, NEC's row 13", Sjis("①"), "?"},
      {"Roman numeral one, NEC's row 13", Sjis("Ⅰ"), "?"},
      {"the IBM kanji taka", "\xFB\xFC", "?"},
      {"the IBM kanji saki", "\xFA\xB1", "?"},
      {"the kanji saki of NEC's selection of IBM's", "\xED\x95", "?"},
      {"not sign", Sjis("￢"), "¬"},
      {"not sign of the IBM rows", "\xEE\xF9", "¬"},
      {"because", Sjis("∵"), "∵"},
      {"because of NEC's row 13", "\x87\x9A", "∵"},
      {"a kanji", Sjis("漢字"), "漢字"},
      {"half-width katakana", Sjis("ｱｲｳﾟ"), "ｱｲｳﾟ"},
  };
  TempDir dir;
  std::string log;
  std::string expected;
  std::size_t replaced = 0;
  int number = 0;
  for (const auto& row : rows) {
    log += PostWithSubject(++number, row.cp932, "b");
    const std::string digits = std::to_string(number);
    expected += "From: name\r\nSubject: " + row.readBack + "\r\nDate: 2001/09/09 10:46:40\r\n" +
                "Message-ID: <" + std::string(5 - digits.size(), '0') + digits +
                ">\r\n\r\nb\r\n\r\n.\r\n";
    replaced += Count(row.readBack, '?');
  }
  WriteFile(dir.File("a.log"), log);
  const CliResult result = RunConvert(dir, {"--output-encoding", "euc-jp", "a.log", "a.txt"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(ReplacedEntry(replaced)), std::string::npos) << result.out;
  const ReadBack back = ReadAsEucJp(dir, "a.txt");
  EXPECT_EQ(back.status, 0) << ReadFile(dir.File("iconv-error.txt"));
  EXPECT_EQ(back.text, expected);
}

// Every character of the log's code page goes into the body of one post.
std::string EveryCp932Character() {
  std::string text;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      text += static_cast<char>(lead);
      text += static_cast<char>(trail);
    }
  }
  for (int kana = 0xA1; kana <= 0xDF; ++kana) text += static_cast<char>(kana);
  return text;
}

std::string EveryBmpCharacter() {
  std::string text;
  auto put = [&text](char32_t c) {
    if (c < 0x800) {
      text += static_cast<char>(0xC0 | c >> 6);
    } else {
      text += static_cast<char>(0xE0 | c >> 12);
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    text += static_cast<char>(0x80 | (c & 0x3F));
  };
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c < 0xD800 || c > 0xDFFF) put(c);
  }
  return text;
}

TEST(EucJpOutput, EveryCharacterOfTheLogReadsBackThroughIconv) {
  if (!HaveIconv()) GTEST_SKIP() << "no iconv";
  const struct {
    const char* encoding;
    std::string body;
  } logs[] = {
      {"cp932", EveryCp932Character()},
      {"utf-8", EveryBmpCharacter()},
  };
  for (const auto& log : logs) {
    for (const char* type : {"mail", "security"}) {
      SCOPED_TRACE(std::string(log.encoding) + ", " + type);
      TempDir dir;
      WriteFile(dir.File("a.log"), PostWithSubject(1, "s", log.body));
      const CliResult result = RunConvert(dir, {"-t", type, "--encoding", log.encoding,
                                                "--output-encoding", "euc-jp", "a.log", "a.txt"});
      ASSERT_EQ(result.status, 0) << result.err;
      const ReadBack back = ReadAsEucJp(dir, "a.txt");
      EXPECT_EQ(back.status, 0) << ReadFile(dir.File("iconv-error.txt"));
      // Every "?" is a character counted as replaced; the log has no "?" of its own.
      EXPECT_NE(result.out.find(ReplacedEntry(Count(back.text, '?'))), std::string::npos)
          << result.out;
      // What could be held is there: most of the characters.
      EXPECT_GT(back.text.size(), log.body.size() / 4);
    }
  }
}

}  // namespace
