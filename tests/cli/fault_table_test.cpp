// Files that misbehave under a run of the real converter: what it says, how it ends, and what
// is on disk afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "security_log.h"
#include "test_support.h"

namespace {

using quorvel::test::CliResult;
using quorvel::test::LeftAsIs;
using quorvel::test::MoreThanSixteenFields;
using quorvel::test::NulIn;
using quorvel::test::Post;
using quorvel::test::ReadFile;
using quorvel::test::RunConvert;
using quorvel::test::SeparatorInACharacter;
using quorvel::test::TempDir;
using quorvel::test::WriteFile;

// What standard output holds afterwards.
enum class Log {
  None,         // the run was refused before it began
  Paths,        // the source and destination lines: the run stopped at its destination
  PathsAndEnd,  // ... and the end line: the run went through its cleanup
};

// What the destination holds afterwards.
enum class Destination {
  Absent,
  Empty,      // created, with nothing saved in it
  Kept,       // the earlier result it held, untouched
  Saved,      // the row's `saved` bytes
  TheSource,  // it is the source, checked as that
  Device,     // no file: nothing to look at
};

constexpr const char* kEarlierResult = "an earlier result\r\n";

// The temporary folder of one row, and what the row holds for the length of the run.
struct Scene {
  TempDir dir;
  std::string env;        // put before the converter on its command line
  std::vector<int> held;  // open descriptions that hold locks

  ~Scene() {
    for (int fd : held) ::close(fd);
  }
  // Locks the file exclusively on a description of its own, as another writer would.
  void Lock(const std::string& name) {
    int fd = ::open(dir.File(name).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
};

struct FaultRow {
  const char* name;
  std::vector<std::string> args;  // options, then SOURCE DEST
  // Sets the fault up after a.log is written; returns why the row cannot be shown here.
  std::string (*prepare)(Scene&) = nullptr;
  std::string source = Post("1") + Post("2");  // the bytes of a.log
  int status = 0;
  std::string message = {};  // standard error, without "quorvel-convert: " and the line feed
  Log log = Log::None;
  Destination destination = Destination::Absent;
  std::string saved = {};
  bool sourceRemoved = false;  // else a.log ends as it began
  // Log lines between the paths and the end line.
  std::vector<std::string> entries = {};
  // When set, a destination line that holds this text must be named by an entry.
  std::string secret = {};
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

std::string NoSkip() { return {}; }

std::string WithEarlierResult(Scene& scene) {
  WriteFile(scene.dir.File("b.txt"), kEarlierResult);
  return NoSkip();
}

const FaultRow kRows[] = {
    {.name = "SourceUnreadable",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) -> std::string {
       ::chmod(scene.dir.File("a.log").c_str(), 0);
       if (::access(scene.dir.File("a.log").c_str(), R_OK) == 0)
         return "this user reads files without read permission";
       return NoSkip();
     },
     .status = 1,
     .message = "ファイル a.log は開けません.",
     .log = Log::PathsAndEnd,
     .destination = Destination::Empty},
    {.name = "SourceLockedByAnotherWriter",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       scene.Lock("a.log");
       return NoSkip();
     },
     .status = 1,
     .message = "ファイル a.log は開けません.",
     .log = Log::PathsAndEnd,
     .destination = Destination::Empty},
    {.name = "SourceMissing",
     .args = {"missing.log", "b.txt"},
     .status = 2,
     .message = "変換元ファイルが存在しません"},
    {.name = "SourceAFolder",
     .args = {"folder", "b.txt"},
     .prepare = [](Scene& scene) {
       std::filesystem::create_directory(scene.dir.Path() / "folder");
       return NoSkip();
     },
     .status = 2,
     .message = "変換元ファイルが存在しません"},
    {.name = "SourceRemovedAfterTheCheck",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) -> std::string {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
       (void)scene;
       return "a sanitizer's runtime must be the first library loaded";
#else
       scene.env = std::string("LD_PRELOAD='") + QUORVEL_REMOVE_ON_OPEN_LIBRARY +
                   "' QUORVEL_REMOVE_ON_OPEN=a.log";
       return NoSkip();
#endif
     },
     .status = 1,
     .message = "ファイル a.log は開けません.",
     .log = Log::PathsAndEnd,
     .destination = Destination::Empty,
     .sourceRemoved = true},
    {.name = "DestinationInAMissingFolder",
     .args = {"a.log", "no/such/b.txt"},
     .status = 1,
     .message = "ファイル no/such/b.txt を作成できません.",
     .log = Log::Paths},
    {.name = "DestinationReadOnly",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) -> std::string {
       WithEarlierResult(scene);
       ::chmod(scene.dir.File("b.txt").c_str(), 0444);
       if (::access(scene.dir.File("b.txt").c_str(), W_OK) == 0)
         return "this user writes files without write permission";
       return NoSkip();
     },
     .status = 1,
     .message = "ファイル b.txt を作成できません.",
     .log = Log::Paths,
     .destination = Destination::Kept},
    {.name = "DestinationLockedByAnotherWriter",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WithEarlierResult(scene);
       scene.Lock("b.txt");
       return NoSkip();
     },
     .status = 1,
     .message = "ファイル b.txt を作成できません.",
     .log = Log::Paths,
     .destination = Destination::Kept},
    // /dev/full lies outside the folder, but writing to it changes nothing.
    {.name = "DestinationAFullDisk",
     .args = {"a.log", "/dev/full"},
     .prepare = [](Scene&) -> std::string {
       return std::filesystem::exists("/dev/full") ? NoSkip() : "no /dev/full";
     },
     .status = 1,
     .message = "ストリームへの書き込みエラー.",
     .log = Log::Paths,
     .destination = Destination::Device},
    {.name = "DestinationTheSourcePath",
     .args = {"a.log", "a.log"},
     .status = 2,
     .message = "変換元ファイル名と変換先ファイル名が同じです",
     .destination = Destination::TheSource},
    {.name = "DestinationTheSourceInTheCurrentFolder",
     .args = {"a.log", "./a.log"},
     .status = 2,
     .message = "変換元ファイル名と変換先ファイル名が同じです",
     .destination = Destination::TheSource},
    {.name = "DestinationTheSourceThroughAFolderAndBack",
     .args = {"a.log", "folder/../a.log"},
     .prepare = [](Scene& scene) {
       std::filesystem::create_directory(scene.dir.Path() / "folder");
       return NoSkip();
     },
     .status = 2,
     .message = "変換元ファイル名と変換先ファイル名が同じです",
     .destination = Destination::TheSource},
    {.name = "DestinationAHardLinkOfTheSource",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       std::filesystem::create_hard_link(scene.dir.Path() / "a.log", scene.dir.Path() / "b.txt");
       return NoSkip();
     },
     .status = 2,
     .message = "変換元ファイル名と変換先ファイル名が同じです",
     .destination = Destination::TheSource},
    {.name = "DestinationASymbolicLinkToTheSource",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       std::filesystem::create_symlink("a.log", scene.dir.Path() / "b.txt");
       return NoSkip();
     },
     .status = 2,
     .message = "変換元ファイル名と変換先ファイル名が同じです",
     .destination = Destination::TheSource},
    // The first post became a block; the failing one stays a normalised raw line.
    {.name = "PostTimeNoInteger",
     .args = {"a.log", "b.txt"},
     .source = Post("1") + Post("2", "t9"),
     .status = 1,
     .message = "'t9' は整数ではありません.",
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = "From: name\r\nSubject: subject\r\nDate: 2001/09/09 10:46:40\r\n"
              "Message-ID: <00001>\r\n\r\nbody\r\n\r\n.\r\n"
              "00002<>00000<><>subject<>e@x<>u.x<>name<><>body<>t9<>pw<>192.0.2.1<><><><><>\r\n"},
};

// ---- Damaged logs: lines that may keep a secret, NUL bytes, byte order marks ----------------

// A post with a password; `name` and `body` carry the damage.
std::string SecretPost(const std::string& name, const std::string& body) {
  return "1<>0<><>subject<>m@x<>u.x<>" + name + "<><>" + body +
         "<>1000000000<>PW-secret<>10.0.0.1<><><><><>\r\n";
}
// The same post with the password and addresses removed.
std::string CleanPost(const std::string& name, const std::string& body) {
  return "1<>0<><>subject<><><>" + name + "<><>" + body + "<>1000000000<><><><><><><>\r\n";
}

const std::string kMailOfPost1 =
    "From: name\r\nSubject: subject\r\nDate: 2001/09/09 10:46:40\r\nMessage-ID: <00001>\r\n\r\n";

const FaultRow kDamagedLogRows[] = {
    {.name = "SecurityCrInsideAPost",
     .args = {"-t", "security", "a.log", "b.txt"},
     .source = SecretPost("name", "part1\rpart2"),
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = "1<>0<><>subject<>m@x<>u.x<>name<><>part1\r\n"
              "part2<>1000000000<>PW-secret<>10.0.0.1<><><><><>\r\n",
     .entries = {LeftAsIs(1), LeftAsIs(2)},
     .secret = "PW-secret"},
    {.name = "SecurityUtf8LeadByteBeforeASeparator",
     .args = {"-t", "security", "--encoding", "utf-8", "a.log", "b.txt"},
     .source = SecretPost("name", "cut\xe3"),
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = CleanPost("name", "cut\xe3"),
     .secret = "PW-secret"},
    {.name = "SecurityUtf8TwoLeadBytesBeforeSeparators",
     .args = {"-t", "security", "--encoding", "utf-8", "a.log", "b.txt"},
     .source = SecretPost("name\xe3", "cut\xe3"),
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = CleanPost("name\xe3", "cut\xe3"),
     .secret = "PW-secret"},
    {.name = "SecurityCp932LeadByteBeforeASeparator",
     .args = {"-t", "security", "a.log", "b.txt"},
     .source = SecretPost("name", "cut\x81"),
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     // The walk takes the separator into the character: the password stands in field 9.
     .saved = "1<>0<><>subject<><><>name<><>cut\x81<>1000000000<>PW-secret<><><><><><><>\r\n",
     .entries = {SeparatorInACharacter(1)},
     .secret = "PW-secret"},
    {.name = "SecurityCp932TwoLeadBytesBeforeSeparators",
     .args = {"-t", "security", "a.log", "b.txt"},
     .source = SecretPost("name\x81", "cut\x81"),
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = SecretPost("name\x81", "cut\x81"),
     .entries = {LeftAsIs(1)},
     .secret = "PW-secret"},
    {.name = "SecurityEucJpLeadByteBeforeASeparator",
     .args = {"-t", "security", "--encoding", "euc-jp", "a.log", "b.txt"},
     .source = SecretPost("name", "cut\xa4"),
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = CleanPost("name", "cut\xa4"),
     .secret = "PW-secret"},
    {.name = "SecurityEucJpTwoLeadBytesBeforeSeparators",
     .args = {"-t", "security", "--encoding", "euc-jp", "a.log", "b.txt"},
     .source = SecretPost("name\xa4", "cut\xa4"),
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = CleanPost("name\xa4", "cut\xa4"),
     .secret = "PW-secret"},
    {.name = "SecurityExtraFieldBeforeField10",
     .args = {"-t", "security", "a.log", "b.txt"},
     .source = SecretPost("a<>b", "body"),
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     // Field 10 held the post time; the address moved to field 12 and stays.
     .saved = "1<>0<><>subject<><><>a<>b<><>body<><><>10.0.0.1<><><><>\r\n",
     .entries = {MoreThanSixteenFields(1)},
     .secret = "10.0.0.1"},
    {.name = "NulInTheLogMail",
     .args = {"a.log", "b.txt"},
     .source = Post("1") + SecretPost("name", std::string("bo\0dy", 5)).replace(0, 1, "2") +
               Post("3"),
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kMailOfPost1 + "body\r\n\r\n.\r\n" +
              "From: name\r\nSubject: subject\r\nDate: 2001/09/09 10:46:40\r\n"
              "Message-ID: <00002>\r\n\r\n" + std::string("bo\0dy", 5) + "\r\n\r\n.\r\n" +
              "From: name\r\nSubject: subject\r\nDate: 2001/09/09 10:46:40\r\n"
              "Message-ID: <00003>\r\n\r\nbody\r\n\r\n.\r\n",
     .entries = {NulIn(2)}},
    {.name = "NulInTheLogSecurity",
     .args = {"-t", "security", "a.log", "b.txt"},
     .source = std::string("\0", 1) + "\r\n" + SecretPost("name", "body"),
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = std::string("\0", 1) + "\r\n" + CleanPost("name", "body"),
     .entries = {NulIn(1)},
     .secret = "PW-secret"},
    {.name = "ByteOrderMarkUtf8LogMail",
     .args = {"--encoding", "utf-8", "a.log", "b.txt"},
     .source = "\xEF\xBB\xBF" + Post("1"),
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kMailOfPost1 + "body\r\n\r\n.\r\n"},
    {.name = "ByteOrderMarkUtf8LogSecurity",
     .args = {"-t", "security", "--encoding", "utf-8", "a.log", "b.txt"},
     .source = "\xEF\xBB\xBF" + SecretPost("name", "body"),
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = "\xEF\xBB\xBF" + CleanPost("name", "body"),
     .secret = "PW-secret"},
};

class FaultTable : public testing::TestWithParam<FaultRow> {};

TEST_P(FaultTable, SaysWhatWentWrongAndLeavesTheFilesAsShown) {
  const FaultRow& row = GetParam();
  Scene scene;
  WriteFile(scene.dir.File("a.log"), row.source);
  if (row.prepare) {
    std::string skip = row.prepare(scene);
    if (HasFatalFailure()) return;
    if (!skip.empty()) GTEST_SKIP() << skip;
  }

  CliResult result = RunConvert(scene.dir, row.args, scene.env);
  EXPECT_EQ(result.status, row.status);
  EXPECT_EQ(result.err, row.message.empty() ? "" : "quorvel-convert: " + row.message + "\n");
  const std::string& source = row.args[row.args.size() - 2];
  const std::string& destination = row.args[row.args.size() - 1];
  std::string paths = "変換元: " + source + "\n変換先: " + destination + "\n\n";
  for (const std::string& entry : row.entries) paths += entry + "\n";
  EXPECT_EQ(result.out, row.log == Log::None    ? ""
                        : row.log == Log::Paths ? paths
                                                : paths + "\n変換終了\n\n");

  std::filesystem::path log = scene.dir.Path() / "a.log";
  if (row.sourceRemoved) {
    EXPECT_FALSE(std::filesystem::exists(log));
  } else {
    std::filesystem::permissions(log, std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(ReadFile(log.string()), row.source);
  }
  const std::string written = destination.starts_with("/") ? destination
                                                           : scene.dir.File(destination);
  switch (row.destination) {
    case Destination::Absent:
      EXPECT_FALSE(std::filesystem::exists(written));
      break;
    case Destination::Empty:
      EXPECT_EQ(ReadFile(written), "");
      break;
    case Destination::Kept:
      EXPECT_EQ(ReadFile(written), kEarlierResult);
      break;
    case Destination::Saved:
      EXPECT_EQ(ReadFile(written), row.saved);
      break;
    case Destination::TheSource:
      EXPECT_EQ(ReadFile(written), row.source);
      break;
    case Destination::Device:
      break;
  }
  if (!row.secret.empty()) {
    std::istringstream lines(ReadFile(written));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
      if (line.find(row.secret) == std::string::npos) continue;
      const std::string named = "  " + std::to_string(number) + " 行目";
      EXPECT_TRUE(std::any_of(row.entries.begin(), row.entries.end(),
                              [&](const std::string& e) { return e.starts_with(named); }))
          << "line " << number << " keeps the secret unnamed: " << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<FaultRow>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(DamagedLogs, FaultTable, testing::ValuesIn(kDamagedLogRows),
                         [](const testing::TestParamInfo<FaultRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
