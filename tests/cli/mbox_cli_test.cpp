// quorvel-convert -t mbox and --output-encoding as a user's script calls them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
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
};

class MboxCliOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(MboxCliOptions, StatusAndMessage) {
  const OptionCase& c = GetParam();
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("mbox/board.log"));
  std::vector<std::string> args = c.args;
  // A missing value must stay missing: the paths go first then.
  if (args.back() == "--output-encoding")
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

TEST(MboxCli, HelpNamesTheNewType) {
  TempDir dir;
  const Outcome help = Convert(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("mail (default), mbox, nifty"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--output-encoding ENC"), std::string::npos) << help.out;
}

}  // namespace
