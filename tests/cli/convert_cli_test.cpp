// quorvel-convert as a user's script calls it: the real executable, real files, exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "test_support.h"

namespace {

using quorvel::test::CliResult;
using quorvel::test::ConsecutiveLog;
using quorvel::test::ConvertStart;
using quorvel::test::Fixture;
using quorvel::test::GappedLog;
using quorvel::test::kClosed;
using quorvel::test::Post;
using quorvel::test::ReadFile;
using quorvel::test::RunConvert;
using quorvel::test::StartConvert;
using quorvel::test::WaitForExit;
using quorvel::test::Sjis;
using quorvel::test::TempDir;
using quorvel::test::WriteFile;

// The rows spell the type in three ways: as a separate word, after an equals sign, and joined to
// the short letter. Two rows share one expected file, so --add-url and -a must have the same
// effect.
TEST(ConvertCli, SecurityRemovalIsByteExactOnTheMixedFixture) {
  struct Row {
    std::vector<std::string> flags;
    std::string expected;
  } rows[] = {
      {{"-t", "security"}, "security/mixed.expected"},
      {{"--type=security", "--add-url"}, "security/mixed-add-url.expected"},
      {{"-tsecurity", "-a"}, "security/mixed-add-url.expected"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    TempDir dir;
    WriteFile(dir.File("board.log"), Fixture("security/mixed.log"));
    // The options go before the two paths, and each row starts from a fresh folder, so no result
    // of an earlier row can be compared by mistake.
    std::vector<std::string> args = row.flags;
    args.push_back("board.log");
    args.push_back("clean.log");
    CliResult result = RunConvert(dir, args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(dir.File("clean.log")), Fixture(row.expected));
    // The source is left as it was.
    EXPECT_EQ(ReadFile(dir.File("board.log")), Fixture("security/mixed.log"));
  }
}

TEST(ConvertCli, LogLinesGoToStandardOutputEndedByLineFeeds) {
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("security/mixed.log"));
  CliResult result = RunConvert(dir, {"-t", "security", "board.log", "clean.log"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "変換元: board.log\n"
            "変換先: clean.log\n"
            "\n"
            "  11 行目に NUL 文字がありますが、その後ろも変換しています\n"
            "  4 行目は項目が 16 個より多いため、パスワードとＩＰアドレスが残っているおそれがあります\n"
            "  6 行目は発言ではないため、パスワードとＩＰアドレスを除去していません\n"
            "  7 行目は発言ではないため、パスワードとＩＰアドレスを除去していません\n"
            "  8 行目は発言ではないため、パスワードとＩＰアドレスを除去していません\n"
            "  9 行目は発言ではないため、パスワードとＩＰアドレスを除去していません\n"
            "  10 行目は区切りの <> が全角文字の一部とみなされたため、パスワードとＩＰアドレスが残っているおそれがあります\n"
            "  11 行目は発言ではないため、パスワードとＩＰアドレスを除去していません\n"
            "\n"
            "変換終了\n"
            "\n");
  EXPECT_EQ(result.err, "");  // no terminal, so no progress line

  // The same conversion over the existing clean.log: with -q even the opening and end lines are
  // left out, and the status stays 0.
  CliResult quiet = RunConvert(dir, {"-q", "-t", "security", "board.log", "clean.log"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
}

// The second run reads the first one's result. Both runs are asserted, since comparing the files
// means nothing unless both conversions succeeded.
TEST(ConvertCli, SecurityRemovalOfItsOwnOutputChangesNothing) {
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("security/mixed.log"));
  ASSERT_EQ(RunConvert(dir, {"-q", "-t", "security", "board.log", "once.log"}).status, 0);
  ASSERT_EQ(RunConvert(dir, {"-q", "-t", "security", "once.log", "twice.log"}).status, 0);
  EXPECT_EQ(ReadFile(dir.File("twice.log")), ReadFile(dir.File("once.log")));
}

// No -t is given, so the mail form must be the default. The beginning and the end of the result
// are compared, which covers the first and the last post without repeating the whole sample here.
// The date is in Japan time because RunConvert sets TZ.
TEST(ConvertCli, MailOfTheShippedSampleLog) {
  TempDir dir;
  CliResult result = RunConvert(
      dir, {"-q", std::string(QUORVEL_TEST_DATA) + "/../../samples/board.log", "board.txt"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::string mail = ReadFile(dir.File("board.txt"));
  EXPECT_TRUE(mail.starts_with(Sjis("From: 山田太郎\r\nSubject: はじめまして\r\n"
                                    "Date: 2001/09/09 10:46:40\r\nMessage-ID: <00001>\r\n\r\n"
                                    "こんにちは。\r\n今日から参加します。\r\n\r\n.\r\n")))
      << mail;
  EXPECT_TRUE(mail.ends_with(Sjis("Message-ID: <00008>\r\n\r\nログの変換はどうすれば？\r\n\r\n.\r\n")));
}

TEST(ConvertCli, ExitStatusesAndMessages) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string errorPart;  // expected within standard error
  } rows[] = {
      {"no arguments", {}, 2, "SOURCE and DEST are needed"},
      {"three paths without --ext", {"a.log", "b.txt", "c.txt"}, 2, "too many arguments"},
      {"unknown type", {"-t", "pdf", "a.log", "b.txt"}, 2, "unknown type 'pdf'"},
      {"unknown option", {"--colour", "a.log", "b.txt"}, 2, "unknown option --colour"},
      {"unknown encoding", {"--encoding", "latin1", "a.log", "b.txt"}, 2, "unknown encoding"},
      {"missing value", {"a.log", "b.txt", "--forum-id"}, 2, "needs a value"},
      {"a switch given a value", {"--add-url=no", "a.log", "b.txt"}, 2, "takes no value"},
      {"an unknown option among bundled ones", {"-qz", "a.log", "b.txt"}, 2, "unknown option -z"},
      {"a bundled type without its value", {"a.log", "b.txt", "-qt"}, 2, "option -t needs a value"},
      {"a long option's value missing at the end", {"a.log", "b.txt", "--type"}, 2,
       "option --type needs a value"},
      {"an empty extension", {"--ext", "", "a.log"}, 2, "--ext needs an extension"},
      {"a folder named two ways is still no file", {"folder", "folder/"}, 2,
       "変換元ファイルが存在しません"},
      {"empty destination", {"a.log", ""}, 2,
       "変換元ファイル名または変換先ファイル名が指定されていません"},
  };
  // What the files themselves do wrong is in the fault table.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    WriteFile(dir.File("a.log"), Post("1"));
    std::filesystem::create_directory(dir.Path() / "folder");
    CliResult result = RunConvert(dir, row.args);
    EXPECT_EQ(result.status, row.status);
    EXPECT_NE(result.err.find(row.errorPart), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(dir.File("a.log")), Post("1"));
  }
}

TEST(ConvertCli, AFieldHoldingANulIsNamedWholeInTheMessage) {
  using namespace std::string_literals;
  // Into a file the NUL goes as the other control characters do, as it is (a terminal gets
  // U+FFFD for each); the text after it, and the full stop, follow.
  for (const char* type : {"mail", "nifty", "sorted", "mbox", "html"}) {
    SCOPED_TRACE(type);
    TempDir dir;
    WriteFile(dir.File("a.log"), Post("1", "1\0x"s));
    CliResult result = RunConvert(dir, {"-t", type, "a.log", "b.out"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quorvel-convert: '1\0x' は整数ではありません.\n"s);
  }
}

// Writing to /dev/full fails with ENOSPC, so the destination opens but cannot be filled. That is
// status 1, unlike the status 2 of a wrong command line.
TEST(ConvertCli, AFullDiskIsReportedWithoutTheEndLine) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* type : {"mail", "security"}) {
    SCOPED_TRACE(type);
    TempDir dir;
    // Post 2 is left out on purpose: the gap gives the mail pass something to log before the save
    // fails.
    WriteFile(dir.File("a.log"), Post("1") + Post("3"));
    CliResult result = RunConvert(dir, {"-t", type, "a.log", "/dev/full"});
    EXPECT_EQ(result.status, 1);
    // The reason comes from strerror because its wording belongs to the C library; RunConvert's
    // LC_ALL=C keeps the converter's side in the same language.
    EXPECT_EQ(result.err, std::string("quorvel-convert: ストリームへの書き込みエラー: /dev/full: ") +
                              std::strerror(ENOSPC) + ".\n");
    EXPECT_EQ(result.out.find("変換終了"), std::string::npos);
    if (std::string(type) == "mail") {  // the pass still told what it found
      EXPECT_NE(result.out.find("  発言番号 00001 と 00003 の間が欠落しています"), std::string::npos);
    }
  }
}

TEST(ConvertCli, FailedRunSavesNothing) {
  TempDir dir;
  WriteFile(dir.File("bad.log"), Post("2", "t9") + Post("1"));
  CliResult result = RunConvert(dir, {"bad.log", "b.txt"});
  EXPECT_EQ(result.status, 1);
  // Neither the first post's block nor the failing one's raw line: no file at all.
  EXPECT_FALSE(std::filesystem::exists(dir.File("b.txt")));
  EXPECT_EQ(result.err, "quorvel-convert: 't9' は整数ではありません.\n");
  // The end line comes before the report.
  EXPECT_NE(result.out.find("変換終了"), std::string::npos);
}

// The extension is replaced, not appended: one.log gives one.txt and two.dat gives two.txt. The
// missing file stands in the middle, so two.txt proves that the batch went on after the failure.
TEST(ConvertCli, SeveralSourcesWithDerivedDestinationsGoOnAfterAFailure) {
  TempDir dir;
  WriteFile(dir.File("one.log"), Post("1"));
  WriteFile(dir.File("two.dat"), Post("2"));
  CliResult result = RunConvert(dir, {"-q", "--ext", "txt", "one.log", "missing.log", "two.dat"});
  EXPECT_EQ(result.status, 2);  // the worst of 0, 2, 0
  EXPECT_TRUE(ReadFile(dir.File("one.txt")).starts_with("From: name\r\n"));
  EXPECT_TRUE(ReadFile(dir.File("two.txt")).starts_with("From: name\r\n"));
  EXPECT_NE(result.err.find("変換元ファイルが存在しません"), std::string::npos);
}

// The number and the total are filled to five digits, 7 to 00007 and 150 to 00150. The forum id
// takes ten bytes in the log's code page, more than its column of eight, and is still written
// whole. The name is filled to sixteen bytes, with one more space before the subject.
TEST(ConvertCli, NiftyOptionsReachTheHeading) {
  TempDir dir;
  WriteFile(dir.File("a.log"), Post("7"));
  CliResult result = RunConvert(dir, {"-q", "-t", "nifty", "--forum-id", "ＦＯＲＵＭ", "--total", "150",
                                   "a.log", "a.txt"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(ReadFile(dir.File("a.txt"))
                  .starts_with(Sjis("00007/00150 ＦＯＲＵＭ  name             subject\r\n")));

  // An emoji has no form in the log's code page, so the forum id is refused as a wrong argument
  // with status 2.
  CliResult unencodable = RunConvert(dir, {"-t", "nifty", "--forum-id", "😀", "a.log", "a.txt"});
  EXPECT_EQ(unencodable.status, 2);
}

TEST(ConvertCli, OptionsAreReadAsGnuToolsReadThem) {
  // Bundled short options, a type glued to -t or after "=", a long option shortened to a prefix
  // no other shares: all the same run.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-q", "-a", "-t", "nifty", "a.log", "a.txt"},
        {"-qa", "-tnifty", "a.log", "a.txt"},
        {"-qat", "nifty", "a.log", "a.txt"},
        {"a.log", "--quiet", "--type=nifty", "a.txt", "--add"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    TempDir dir;
    WriteFile(dir.File("a.log"), Post("7"));
    CliResult result = RunConvert(dir, args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string nifty = ReadFile(dir.File("a.txt"));
    EXPECT_TRUE(nifty.starts_with(Sjis("00007/00007 NIF00123  name"))) << nifty;
  }
}

TEST(ConvertCli, LogsOfOtherCodePagesKeepTheirCodePage) {
  // A reply in a UTF-8 and in an EUC-JP log: names and the comment mark in the log's bytes.
  struct Row {
    // The name given to --encoding is paired with the function that makes the same bytes on the
    // test's side. The function is a plain pointer, which the lambda for UTF-8 can become because
    // it captures nothing.
    const char* encoding;
    std::string (*encode)(std::string_view);
  } rows[] = {
      {"utf-8", [](std::string_view utf8) { return std::string(utf8); }},
      {"euc-jp", quorvel::test::EucJp},
      {"cp932", quorvel::test::Sjis},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.encoding);
    TempDir dir;
    // The log holds one post, number 2, which answers post 1. Its <br> has to become a line break
    // in the result.
    WriteFile(dir.File("a.log"), row.encode("2<>1<><>件名<><><>花子<><>本文<br>二行目<>1000000000<><><><><><><>\r\n"));
    CliResult result = RunConvert(dir, {"-q", "-t", "nifty", "--encoding", row.encoding,
                                     "--forum-id", "会議室", "a.log", "a.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Widths count the log's bytes, so the fill differs between the code pages.
    auto padded = [](std::string text, std::size_t width) {
      // Text longer than the width is left uncut. The forum id 会議室 is nine bytes in UTF-8 and gets
      // no fill for a width of 8, but six bytes in EUC-JP and CP932 and gets two spaces.
      if (text.size() < width) text.append(width - text.size(), ' ');
      return text;
    };
    // Without --total the second number is 00002 although the log holds a single post. The time
    // 1000000000 is 10:46 on 9 September 2001 in Japan.
    EXPECT_EQ(ReadFile(dir.File("a.txt")),
              "00002/00002 " + padded(row.encode("会議室"), 8) + "  " +
                  padded(row.encode("花子"), 16) + " " + row.encode("件名") + "\r\n" +
                  row.encode("( 1)   01/09/09 10:46  00001へのコメント\r\n\r\n本文\r\n二行目\r\n\r\n") +
                  " \b\r\n");
  }
}

// The posts come out in order of number although 3 stands first in the log, and the header line,
// not being a post, is left out. Post numbers are filled to five digits; the other fields stay as
// they were.
TEST(ConvertCli, SortedTypeWritesTheNormalisedLog) {
  TempDir dir;
  WriteFile(dir.File("a.log"), Post("3") + "header\r\n" + Post("1"));
  ASSERT_EQ(RunConvert(dir, {"-q", "-t", "sorted", "a.log", "a.txt"}).status, 0);
  EXPECT_EQ(ReadFile(dir.File("a.txt")),
            "00001<>00000<><>subject<>e@x<>u.x<>name<><>body<>1000000000<>pw<>192.0.2.1<><><><><>\r\n"
            "00003<>00000<><>subject<>e@x<>u.x<>name<><>body<>1000000000<>pw<>192.0.2.1<><><><><>\r\n");
}

TEST(ConvertCli, OpenStartsTheNamedProgramWithTheResult) {
  TempDir dir;
  WriteFile(dir.File("a.log"), Post("1"));
  // A stand-in for an editor: it records its arguments.
  WriteFile(dir.File("editor.sh"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/opened.txt\"\n");
  std::filesystem::permissions(dir.Path() / "editor.sh", std::filesystem::perms::owner_all);
  CliResult result = RunConvert(dir, {"-q", "--open", "--program", dir.File("editor.sh"), "--",
                                   "a.log", "-result; rm a.log.txt"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The shell makes the file before printf writes into it: wait for the whole line.
  const auto opened = [&] {
    return std::filesystem::exists(dir.Path() / "opened.txt") ? ReadFile(dir.File("opened.txt"))
                                                               : std::string();
  };
  for (int i = 0; i < 500 && !opened().ends_with('\n'); ++i) usleep(10000);
  // The name reaches the program as one argument, never through a shell.
  EXPECT_EQ(opened(), "./-result; rm a.log.txt\n");
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "a.log"));
}

// The command true ends without reading its input, so the converter's log lines meet a pipe with
// no reader.
TEST(ConvertCli, AReaderThatGoesAwayDoesNotStopTheRun) {
  TempDir dir;
  // Every other post missing: far more log lines than a pipe holds.
  std::string log;
  // The 4000 odd numbers up to 7999 leave 3999 gaps, each worth a log line.
  for (int n = 1; n <= 8000; n += 2) log += Post(std::to_string(n));
  WriteFile(dir.File("a.log"), log);
  std::string command = "cd '" + dir.Path().string() + "' && env TZ=JST-9 '" +
                        QUORVEL_CONVERT_EXE + "' a.log a.txt 2>stderr.txt | true";
  // The shell returns the status of true, the last command of the pipeline. That the converter got
  // to its end is therefore shown by the last post, 7999, being in the saved file.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string mail = ReadFile(dir.File("a.txt"));
  EXPECT_TRUE(mail.ends_with("Message-ID: <07999>\r\n\r\nbody\r\n\r\n.\r\n")) << mail.size();
}

// Opening a named pipe normally waits for the other end, so a plain open of the destination would
// hang this test instead of failing it.
TEST(ConvertCli, NamedPipes) {
  TempDir dir;
  WriteFile(dir.File("a.log"), Post("1"));
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  // As the destination with no reader it cannot be opened, and the run does not wait for one.
  CliResult toPipe = RunConvert(dir, {"a.log", "pipe"});
  EXPECT_EQ(toPipe.status, 1);
  EXPECT_NE(toPipe.err.find("ファイル pipe を作成できません."), std::string::npos) << toPipe.err;
  // As the source it is read as its writer writes it.
  std::string command = "cd '" + dir.Path().string() + "' && { cat a.log > pipe & } && env TZ=JST-9 '" +
                        QUORVEL_CONVERT_EXE + "' -q pipe b.txt; wait";
  // The cat runs in the background because it cannot open the pipe until the converter opens it
  // for reading. The closing wait collects it and gives the shell's status, so the content of
  // b.txt is what shows that the conversion worked.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(ReadFile(dir.File("b.txt")).starts_with("From: name\r\n"));
}

// A preloaded library limits how many threads can be started, and the result must be the same
// bytes whatever the limit.
TEST(ConvertCli, ThreadsThatCannotBeStartedLeaveTheWorkToTheRunsThread) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
#endif
  // Large enough for the parallel reading, cutting and passes.
  TempDir dir;
  std::string log;
  // Every post is followed by a line of 100 x that is no post, which brings the log to about 22
  // MB.
  for (int n = 1; n <= 120000; ++n) log += Post(std::to_string(n)) + std::string(100, 'x') + "\r\n";
  WriteFile(dir.File("a.log"), log);
  for (const char* type : {"mail", "security"}) {
    // The result of a run without the limit is what the limited runs are compared with, so it has
    // to succeed first.
    ASSERT_EQ(RunConvert(dir, {"-q", "-t", type, "a.log", std::string(type) + ".all"}).status, 0);
    // With 0 no thread starts at all; the other values let some start before the next one fails,
    // so work already shared out must still be finished.
    for (const char* allowed : {"0", "1", "5", "30"}) {
      SCOPED_TRACE(std::string(type) + ", threads allowed: " + allowed);
      CliResult result = RunConvert(dir, {"-q", "-t", type, "a.log", "out.txt"},
                                 std::string("LD_PRELOAD='") + QUORVEL_NO_THREADS_LIBRARY +
                                     "' QUORVEL_THREADS_ALLOWED=" + allowed);
      EXPECT_EQ(result.status, 0) << result.err;
      // Comparing inside EXPECT_TRUE keeps a failure from printing two files of many megabytes.
      EXPECT_TRUE(ReadFile(dir.File("out.txt")) == ReadFile(dir.File(std::string(type) + ".all")));
    }
  }
}

// Both texts belong on standard output with status 0, since the user asked for them. For --help
// every listed option has to be mentioned, so a renamed or dropped option shows up here.
TEST(ConvertCli, HelpAndVersion) {
  TempDir dir;
  CliResult help = RunConvert(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: quorvel-convert [OPTIONS] SOURCE DEST\n"));
  for (const char* option : {"--type", "--add-url", "--adjust-title", "--forum-id", "--total",
                             "--encoding", "--open", "--program", "--quiet", "--ext"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  CliResult version = RunConvert(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("quorvel-convert "));
}

// A newly opened file gets the lowest free descriptor. With input open and output closed, the
// first file opened would become number 1, and log lines written to standard output would end up
// inside it.
TEST(ConvertCli, ClosedStandardStreamsLeaveTheResultAlone) {
  // Some schedulers start programs with a standard stream closed: a file opened by the run must
  // not take its number and receive the log lines.
  struct Row {
    const char* what;
    bool in, out, err;  // open
  } rows[] = {
      {"standard output closed", true, false, true},
      {"standard input closed", false, true, true},
      {"standard error closed", true, true, false},
      {"all three closed", false, false, false},
  };
  TempDir dir;
  // More log lines than a stream buffers, so that some are written while the destination is open.
  WriteFile(dir.File("a.log"), GappedLog(8000));
  // An ordinary run gives both the expected result and the expected log lines for the rows below.
  // It uses the same arguments, since the paths appear in the log.
  CliResult normal = RunConvert(dir, {"a.log", "a.txt"});
  ASSERT_EQ(normal.status, 0) << normal.err;
  const std::string expected = ReadFile(dir.File("a.txt"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Without this the result of the row before could pass for this row's.
    std::filesystem::remove(dir.Path() / "a.txt");
    // All three are opened with O_CLOEXEC in every row, so a stream the row wants closed does not
    // reach the converter under another number. The copies StartConvert makes for 0 to 2 stay
    // open.
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = ::open(dir.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open(dir.File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_TRUE(in >= 0 && out >= 0 && err >= 0);
    pid_t pid = StartConvert(dir, {.args = {"a.log", "a.txt"},
                                   .in = row.in ? in : kClosed,
                                   .out = row.out ? out : kClosed,
                                   .err = row.err ? err : kClosed});
    EXPECT_EQ(WaitForExit(pid), 0);
    ::close(in);
    ::close(out);
    ::close(err);
    std::string result = ReadFile(dir.File("a.txt"));
    EXPECT_TRUE(result == expected) << result.size() << " bytes, not " << expected.size();
    // A stream that was closed leaves its file empty, so the log lines are compared only where
    // output was open.
    if (row.out) {
      EXPECT_EQ(ReadFile(dir.File("out.txt")), normal.out);
    }
    if (row.err) {
      EXPECT_EQ(ReadFile(dir.File("err.txt")), "");
    }
  }
}

// Every type saves through a new file: a save past a file-size limit, or a run killed while
// it writes ahead, leaves the earlier result whole and nothing beside it.
TEST(ConvertCli, EveryTypeKeepsTheEarlierResultWhenItsSaveFails) {
  // The UTF-8 row is mail again, saved in another encoding, which has to keep the earlier result
  // just as the other types do.
  const std::vector<std::vector<std::string>> types = {
      {"-t", "mail"},   {"-t", "nifty"},  {"-t", "security"},
      {"-t", "mbox"},   {"-t", "sorted"}, {"-t", "mail", "--output-encoding", "utf-8"},
  };
  const std::string earlier = "an earlier result\r\n";
  TempDir dir;
  // 40000 posts come to more than 3 MB, well past the file-size limit and enough for more than one
  // write.
  WriteFile(dir.File("a.log"), ConsecutiveLog(40000));
  struct Fault {
    const char* what;
    std::string env;
    int status;
    std::string err;
  };
  // The inner shell sets the limit and then replaces itself with the converter, which it received
  // as $0. Passing the limit raises SIGXFSZ, which by default kills the process, so status 1 with
  // the EFBIG text also requires the converter to outlive that signal.
  std::vector<Fault> faults = {
      {"a file-size limit", "sh -c 'ulimit -f 128 && exec \"$0\" \"$@\"'", 1,
       std::string("quorvel-convert: ストリームへの書き込みエラー: out/b.txt: ") +
           std::strerror(EFBIG) + ".\n"},
  };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The shell reports a process ended by a signal as 128 plus its number, so 137 for SIGKILL. This
  // fault is left out under a sanitizer, whose runtime has to be loaded before any preloaded
  // library.
  faults.push_back({"killed at the second write",
                    std::string("LD_PRELOAD='") + QUORVEL_KILL_DURING_SAVE_LIBRARY +
                        "' QUORVEL_KILL_AT=write:2",
                    128 + SIGKILL, ""});
#endif
  for (const Fault& fault : faults) {
    for (const auto& type : types) {
      SCOPED_TRACE(std::string(fault.what) + ": " + type[1] + (type.size() > 2 ? " utf-8" : ""));
      // The folder is made anew for each case, so a file left by one case is not counted against
      // the next.
      std::filesystem::remove_all(dir.Path() / "out");
      std::filesystem::create_directory(dir.Path() / "out");
      WriteFile(dir.File("out/b.txt"), earlier);
      std::vector<std::string> args = type;
      args.insert(args.end(), {"-q", "a.log", "out/b.txt"});
      CliResult result = RunConvert(dir, args, fault.env);
      EXPECT_EQ(result.status, fault.status);
      if (fault.status == 1) {
        EXPECT_EQ(result.err, fault.err);
      } else {
        // A killed converter cannot report anything, so its name must not appear on standard
        // error.
        EXPECT_EQ(result.err.find("quorvel-convert"), std::string::npos) << result.err;
      }
      EXPECT_EQ(ReadFile(dir.File("out/b.txt")), earlier);
      // After SIGKILL no clean-up code can run. The folder can hold b.txt alone only if the
      // unfinished file had no name in it at that moment.
      EXPECT_EQ(quorvel::test::FolderEntries(dir.Path() / "out"), std::vector<std::string>{"b.txt"});
    }
  }
}

TEST(ConvertCli, LogLinesThatCannotBeWrittenFailTheRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Lost log lines fail the run with the system's reason, as in other tools. A reader that went
  // away does not: it chose to read no more, and the results on disk are whole.
  enum Output { FullDisk, GoneReader };
  struct Row {
    const char* what;
    std::vector<std::string> args;
    Output output;
    int status;
    bool reported;
  } rows[] = {
      {"log lines into a full disk", {"a.log", "a.txt"}, FullDisk, 1, true},
      {"no log lines into a full disk", {"-q", "a.log", "a.txt"}, FullDisk, 0, false},
      {"the help into a full disk", {"--help"}, FullDisk, 1, true},
      {"log lines to a reader that went away", {"a.log", "a.txt"}, GoneReader, 0, false},
  };
  TempDir dir;
  WriteFile(dir.File("a.log"), Post("1") + Post("3"));
  // Both outputs work in this first run, so its result is the one the rows must reproduce.
  ASSERT_EQ(RunConvert(dir, {"a.log", "a.txt"}).status, 0);
  const std::string expected = ReadFile(dir.File("a.txt"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(dir.Path() / "a.txt");
    int out = -1;
    if (row.output == FullDisk) {
      out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      // The reading end is closed before the converter starts, so no process holds it and the
      // first write already finds the reader gone. This avoids a race with a real reader.
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ::close(ends[0]);
      out = ends[1];
    }
    int err = ::open(dir.File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_TRUE(out >= 0 && err >= 0);
    // Input is not named and so stays closed, as does descriptor 3.
    pid_t pid = StartConvert(dir, {.args = row.args, .out = out, .err = err});
    EXPECT_EQ(WaitForExit(pid), row.status);
    ::close(out);
    ::close(err);
    EXPECT_EQ(ReadFile(dir.File("err.txt")),
              row.reported ? std::string("quorvel-convert: write error on standard output: ") +
                                 std::strerror(ENOSPC) + "\n"
                           : "");
    // The help row converts nothing and has no result to compare. In the other rows the result
    // must be whole even where the lost log lines make the status 1.
    if (row.args.back() == "a.txt") {
      EXPECT_EQ(ReadFile(dir.File("a.txt")), expected);
    }
  }
}

// The check has to cover the whole batch before the first conversion. With --ext log the result of
// x.txt is x.log, so converting in order would destroy a source that is still to be read.
TEST(ConvertCli, ABatchWhoseRunsWouldMeetIsRefusedWhole) {
  // With --ext, no run may write over another's source (the raw log would be lost before it is
  // read) or another's result.
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {"a destination that is a later source", {"-t", "security", "--ext", "log", "x.txt", "x.log"},
       "the result of x.txt would overwrite the source x.log"},
      {"a destination that is an earlier source",
       {"-t", "security", "--ext", "log", "x.log", "x.txt"},
       "the result of x.txt would overwrite the source x.log"},
      {"a destination that is a source spelt another way", {"--ext", "log", "x.txt", "./x.log"},
       "the result of x.txt would overwrite the source ./x.log"},
      {"a destination that is a hard link of a source", {"--ext", "log", "x.txt", "linked.log"},
       "the result of x.txt would overwrite the source linked.log"},
      {"two sources with one destination", {"--ext", "txt", "a.log", "a.dat"},
       "a.log and a.dat would both be written to a.txt"},
      {"one source named twice", {"--ext", "txt", "a.log", "a.log"},
       "a.log and a.log would both be written to a.txt"},
      {"one destination yet to be created, spelt two ways", {"--ext", "txt", "a.log", "./a.dat"},
       "a.log and ./a.dat would both be written to ./a.txt"},
  };
  // Comparing names as text is not enough for these rows: ./x.log and the hard link linked.log are
  // the same file as x.log under other names. a.txt and ./a.txt do not exist yet, so there is no
  // file to compare and the paths themselves have to be matched.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const std::vector<std::string> files = {"x.txt", "x.log", "a.log", "a.dat"};
    // Every file ends with its own name, so one written over by another's content would be
    // noticed.
    for (const std::string& name : files) WriteFile(dir.File(name), Post("1") + "from " + name);
    std::filesystem::create_hard_link(dir.Path() / "x.log", dir.Path() / "linked.log");
    CliResult result = RunConvert(dir, row.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "quorvel-convert: " + row.message + "; nothing converted\n");
    EXPECT_EQ(result.out, "");
    for (const std::string& name : files)
      EXPECT_EQ(ReadFile(dir.File(name)), Post("1") + "from " + name) << name;
    // Several rows would create a.txt, so its absence shows that not even the first source was
    // converted.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "a.txt"));
  }
}

}  // namespace
