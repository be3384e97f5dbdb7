// quorvel-convert -t mbox and --output-encoding as a user's script calls them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "test_support.h"

namespace {

using quorvel::test::ReadFile;
using quorvel::test::Sjis;
using quorvel::test::TempDir;
using quorvel::test::WriteFile;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the converter in `dir` with Japan time and the C locale; arguments are passed quoted.
Outcome Convert(const TempDir& dir, const std::vector<std::string>& args) {
  std::string command =
      "cd '" + dir.Path().string() + "' && env LC_ALL=C TZ=JST-9 '" + QUORVEL_CONVERT_EXE + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " >stdout.txt 2>stderr.txt </dev/null";
  const int raw = std::system(command.c_str());
  Outcome outcome;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.out = ReadFile(dir.File("stdout.txt"));
  outcome.err = ReadFile(dir.File("stderr.txt"));
  return outcome;
}

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(QUORVEL_TEST_DATA) + "/" + name);
}

// Every header case: ASCII and Japanese names, an address, none and a bad one, parents, a
// repeated number, body lines that begin with "From ", a line too long for 8bit, an empty post.
TEST(MboxCli, SmallLogGivesTheExpectedFileByteForByte) {
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("mbox/board.log"));
  const Outcome mbox = Convert(dir, {"-t", "mbox", "board.log", "board.mbox"});
  ASSERT_EQ(mbox.status, 0) << mbox.err;
  EXPECT_EQ(ReadFile(dir.File("board.mbox")), Fixture("mbox/board.mbox"));
  // The log names the same repeated and missing numbers as the mail conversion.
  const Outcome mail = Convert(dir, {"board.log", "board.txt"});
  std::string expected = mail.out;
  expected.replace(expected.find("board.txt"), 9, "board.mbox");
  EXPECT_EQ(mbox.out, expected);
  EXPECT_NE(mbox.out.find("  発言番号 00003 が重複しています\n"), std::string::npos);
}

TEST(MboxCli, AddUrlChangesNothing) {
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("mbox/board.log"));
  ASSERT_EQ(Convert(dir, {"-q", "-t", "mbox", "-a", "board.log", "board.mbox"}).status, 0);
  EXPECT_EQ(ReadFile(dir.File("board.mbox")), Fixture("mbox/board.mbox"));
}

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string errorPart;  // within standard error; empty: none expected
};

const OptionCase kOptionCases[] = {
    {"MboxRefusesEucJp", {"-t", "mbox", "--output-encoding", "euc-jp"}, 2, "UTF-8 only"},
    {"MboxRefusesCp932GivenFirst", {"--output-encoding", "cp932", "--type=mbox"}, 2, "UTF-8 only"},
    {"MboxTakesUtf8", {"-tmbox", "--output-encoding", "utf-8"}, 0, ""},
    {"UnknownOutputEncoding",
     {"--output-encoding", "latin1"},
     2,
     "unknown output encoding 'latin1'"},
    {"OutputEncodingWithoutValue", {"--output-encoding"}, 2, "needs a value"},
    {"OutputEncodingInline", {"-t", "nifty", "--output-encoding=EUC-JP"}, 0, ""},
    {"TypeListNamesMbox", {"-t", "mboxrd"}, 2, "(mail, mbox, nifty, security or sorted)"},
    {"HideWithoutAType", {"--hide", "hide.txt"}, 2, "--hide works with -t mbox and -t html only"},
    {"HideWithMail", {"-t", "mail", "--hide", "hide.txt"}, 2, "--hide works with -t mbox and -t html only"},
    {"HideWithNifty", {"--hide=hide.txt", "-t", "nifty"}, 2, "--hide works with -t mbox and -t html only"},
    {"HideWithSecurity", {"-t", "security", "--hide", "hide.txt"}, 2, "--hide works with -t mbox and -t html only"},
    {"HideWithSorted", {"-t", "sorted", "--hide", "hide.txt"}, 2, "--hide works with -t mbox and -t html only"},
    {"HideWithoutValue", {"-t", "mbox", "--hide"}, 2, "option --hide needs a value"},
    {"HideGivenTwice", {"-t", "mbox", "--hide", "hide.txt", "--hide", "hide.txt"}, 0, ""},
};

class MboxCliOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(MboxCliOptions, StatusAndMessage) {
  const OptionCase& c = GetParam();
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("mbox/board.log"));
  WriteFile(dir.File("hide.txt"), "1\n");
  std::vector<std::string> args = c.args;
  // A missing value must stay missing: the paths go first then.
  if (args.back() == "--output-encoding" || args.back() == "--hide")
    args.insert(args.begin(), {"board.log", "out.txt"});
  else
    args.insert(args.end(), {"board.log", "out.txt"});
  const Outcome outcome = Convert(dir, args);
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  if (c.errorPart.empty())
    EXPECT_EQ(outcome.err, "");
  else
    EXPECT_NE(outcome.err.find(c.errorPart), std::string::npos) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, MboxCliOptions, ::testing::ValuesIn(kOptionCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(MboxCli, OutputEncodingWritesTheSampleMailInUtf8) {
  TempDir dir;
  const std::string sample = std::string(QUORVEL_TEST_DATA) + "/../../samples/board.log";
  ASSERT_EQ(Convert(dir, {"-q", sample, "sjis.txt"}).status, 0);
  const Outcome utf8 = Convert(dir, {"--output-encoding", "utf-8", sample, "utf8.txt"});
  ASSERT_EQ(utf8.status, 0) << utf8.err;
  EXPECT_EQ(ReadFile(dir.File("utf8.txt")),
            quorvel::CodePage::Cp932().Decode(ReadFile(dir.File("sjis.txt"))));
  EXPECT_TRUE(
      ReadFile(dir.File("utf8.txt")).starts_with("From: 山田太郎\r\nSubject: はじめまして\r\n"));
  EXPECT_EQ(utf8.out.find("変換できない文字"), std::string::npos);  // nothing replaced
}

TEST(MboxCli, ReplacedCharactersAreCountedOnStandardOutput) {
  TempDir dir;
  WriteFile(dir.File("a.log"),
            "1<>0<><>caf\xc3\xa9<><><>\xf0\x9f\x98\x80<><>body<>1000000000<><><><><><><>\r\n");
  const Outcome outcome =
      Convert(dir, {"--encoding", "utf-8", "--output-encoding", "cp932", "a.log", "a.txt"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(
      outcome.out,
      "変換元: a.log\n変換先: a.txt\n\n  変換できない文字 2 個を ? にしました\n\n変換終了\n\n");
  EXPECT_TRUE(ReadFile(dir.File("a.txt")).starts_with("From: ?\r\nSubject: caf?\r\n"));
}

// Posts 1 to 4 with texts of their own, each found nowhere else: 2 replies to 1, 3 to 2.
struct HideablePost {
  int number;
  int parent;
  std::vector<std::string> texts;  // subject, e-mail address, URL, name, body
};

const HideablePost kHideablePosts[] = {
    {1, 0, {"first-subject-q1", "ichiro-q1@example.jp", "ichiro-q1.example.jp", "Ichiro-q1", "最初の本文 body-q1"}},
    {2, 1, {"secret-subject-q2", "jiro-q2@example.jp", "jiro-q2.example.jp", "Jiro-q2", "隠す本文 body-q2"}},
    {3, 2, {"reply-subject-q3", "saburo-q3@example.jp", "saburo-q3.example.jp", "Saburo-q3", "返信 body-q3"}},
    {4, 0, {"other-subject-q4", "shiro-q4@example.jp", "shiro-q4.example.jp", "Shiro-q4", "別の本文 body-q4"}},
};

// The message of post `number`: from its "From " line to the line end of its last body line.
std::string MessageOf(const std::string& mbox, int number) {
  const std::size_t field = mbox.find("X-Post-Number: 0000" + std::to_string(number) + "\n");
  if (field == std::string::npos) return {};
  const std::size_t previous = mbox.rfind("\n\nFrom ", field);
  const std::size_t begin = previous == std::string::npos ? 0 : previous + 2;
  const std::size_t next = mbox.find("\n\nFrom ", field);
  // The empty line behind each message parts it from the next.
  const std::size_t end = next == std::string::npos ? mbox.size() - 1 : next + 1;
  return mbox.substr(begin, end - begin);
}

// The value of a header field of a message, up to its line end.
std::string FieldOf(const std::string& message, const std::string& name) {
  const std::size_t at = message.find("\n" + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t begin = at + name.size() + 3;
  return message.substr(begin, message.find('\n', begin) - begin);
}

struct MboxHideCase {
  const char* name;
  const char* list;
  std::vector<int> hidden;
  std::string logLines;  // between the paths and the end line
  const char* second = nullptr;  // a second list, given with a second --hide
};

void PrintTo(const MboxHideCase& row, std::ostream* os) { *os << row.name; }

const MboxHideCase kMboxHideCases[] = {
    {"AReplyWithAReply", "2\n", {2}, "  発言 1 件を非表示にしました\n"},
    // The first post gives the Message-IDs their domain: it changes, and the threads hold.
    {"TheFirstPostAndANumberInNoPost", "# asked by mail\n00001\n 7 \n", {1},
     "  発言 1 件を非表示にしました\n  非表示にする発言番号 00007 はどの発言にもありません\n"},
    {"AllButOne", "1\n2\n4\n", {1, 2, 4}, "  発言 3 件を非表示にしました\n"},
    {"TwoListsJoined", "2\n4\n", {2, 4},
     "  発言 2 件を非表示にしました\n  非表示にする発言番号 00007 はどの発言にもありません\n",
     "4\n7\n"},
};

class MboxHide : public ::testing::TestWithParam<MboxHideCase> {};

// Over an mbox of the same log written before without the list.
TEST_P(MboxHide, LeavesTheTextsOfHiddenPostsInNoHeaderAndNoBody) {
  const MboxHideCase& row = GetParam();
  TempDir dir;
  std::string log;
  for (const HideablePost& post : kHideablePosts) {
    const std::vector<std::string>& t = post.texts;
    log += Sjis(std::to_string(post.number) + "<>" + std::to_string(post.parent) + "<><>" + t[0] +
                "<>" + t[1] + "<>" + t[2] + "<>" + t[3] + "<><>" + t[4] + "<>" +
                std::to_string(1000000000 + 60 * post.number) + "<>pw<>192.0.2.1<><><><><>\r\n");
  }
  WriteFile(dir.File("board.log"), log);
  ASSERT_EQ(Convert(dir, {"-q", "-t", "mbox", "board.log", "board.mbox"}).status, 0);
  const std::string before = ReadFile(dir.File("board.mbox"));
  WriteFile(dir.File("hide.txt"), row.list);
  std::vector<std::string> args = {"-t", "mbox", "--hide", "hide.txt", "board.log", "board.mbox"};
  if (row.second != nullptr) {
    WriteFile(dir.File("second.txt"), row.second);
    args.insert(args.begin(), {"--hide", "second.txt"});
  }
  const Outcome run = Convert(dir, args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "変換元: board.log\n変換先: board.mbox\n\n" + row.logLines + "\n変換終了\n\n");
  const std::string mbox = ReadFile(dir.File("board.mbox"));
  for (const HideablePost& post : kHideablePosts) {
    const bool hidden =
        std::find(row.hidden.begin(), row.hidden.end(), post.number) != row.hidden.end();
    for (const std::string& text : post.texts) {
      EXPECT_NE(before.find(text), std::string::npos) << text;
      EXPECT_EQ(mbox.find(text) == std::string::npos, hidden) << "post " << post.number << ": " << text;
    }
    const std::string message = MessageOf(mbox, post.number);
    ASSERT_FALSE(message.empty()) << post.number;
    if (hidden) {
      EXPECT_TRUE(message.starts_with("From no-address@invalid ")) << message;
      EXPECT_EQ(FieldOf(message, "From"), "no-address@invalid");
      // "この発言は削除されました" in an encoded word.
      EXPECT_EQ(FieldOf(message, "Subject"),
                "=?UTF-8?B?44GT44Gu55m66KiA44Gv5YmK6Zmk44GV44KM44G+44GX44Gf?=");
      EXPECT_TRUE(message.ends_with("\n\nこの発言は削除されました\n")) << message;
      EXPECT_EQ(FieldOf(message, "X-Poster-URL"), "");
    }
    // Every reply names its parent's Message-ID, hidden or not.
    if (post.parent != 0) {
      EXPECT_EQ(FieldOf(message, "In-Reply-To"),
                FieldOf(MessageOf(mbox, post.parent), "Message-ID"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MboxHide, ::testing::ValuesIn(kMboxHideCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(MboxCli, HelpNamesTheNewType) {
  TempDir dir;
  const Outcome help = Convert(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("mail (default), mbox, nifty"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--output-encoding ENC"), std::string::npos) << help.out;
}

}  // namespace
