// Files that misbehave under a run of the real converter: what it says, how it ends, and what
// is on disk afterwards.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <set>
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
  // ... with what the pass found in a log cut under it between them, whatever that was
  PathsAnyEntriesAndEnd,
  Killed,       // killed: no word of its own, and what it had not flushed is lost
};

// What the destination holds afterwards.
enum class Destination {
  Absent,
  Kept,       // the earlier result it held, untouched
  // The destination and everything beside it as they were before the run: the same names and
  // the same bytes, an archive's folder as a whole; nothing added, nothing of the run written.
  AsBefore,
  Saved,      // the row's `saved` bytes
  TheSource,  // it is the source, checked as that
  Device,     // no file: nothing to look at
};

// What the destination's folder holds beside the destination and the run's own files.
enum class Beside {
  Unchecked,
  Nothing,
  ATemporaryFile,  // one hidden file of a save that was cut short, named as no result is
};

constexpr const char* kEarlierResult = "an earlier result\r\n";
// The status the shell gives a program that SIGKILL ended.
constexpr int kKilled = 128 + SIGKILL;

// The temporary folder of one row, and what the row holds for the length of the run.
struct Scene {
  TempDir dir;
  std::string env;        // put before the converter on its command line
  std::vector<int> held;  // open descriptions that hold locks
  std::map<std::string, std::string> before;  // for Destination::AsBefore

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
  // Standard error, without "quorvel-convert: " and the line feed; empty when nothing is said.
  std::string message = {};
  Log log = Log::None;
  Destination destination = Destination::Absent;
  std::string saved = {};
  bool sourceRemoved = false;  // else a.log ends as it began
  long sourceCutTo = -1;       // another program cut a.log to this many bytes during the run
  Beside beside = Beside::Unchecked;
  // Further checks of what is on disk afterwards.
  void (*after)(const Scene&) = nullptr;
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

// Runs the converter as the user nobody when the test runs as root, who may read and write
// everything: the permissions the row has set up then refuse as they would refuse a normal
// user. The row's folder is opened to all, so that only that refusal counts. Returns why the
// row cannot be shown when this user, not root, passes the check on `refused` anyway.
std::string AsNormalUser(Scene& scene, const std::string& refused, int access) {
  if (::geteuid() == 0) {
    if (::getpwnam("nobody") == nullptr || ::getgrnam("nogroup") == nullptr)
      return "no user nobody and group nogroup to run as";
    ::chmod(scene.dir.Path().c_str(), 0777);
    scene.env += " setpriv --reuid=nobody --regid=nogroup --clear-groups";
    return NoSkip();
  }
  if (::access(scene.dir.File(refused).c_str(), access) == 0)
    return "this user passes the permission check";
  return NoSkip();
}

std::string BelowRoot(const char* why) {
  return ::geteuid() == 0 ? NoSkip() : why;
}

// Enough posts that the result goes out in several writes.
std::string LargeLog() { return quorvel::test::ConsecutiveLog(40000); }

// The converter with the shim that kills it at `point` of its save (see kill_during_save.c).
std::string KilledAt(Scene& scene, const std::string& point, bool withTmpfile = true) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)scene;
  (void)point;
  (void)withTmpfile;
  return "a sanitizer's runtime must be the first library loaded";
#else
  scene.env += std::string(" LD_PRELOAD='") + QUORVEL_KILL_DURING_SAVE_LIBRARY + "'";
  if (!point.empty()) scene.env += " QUORVEL_KILL_AT=" + point;
  if (!withTmpfile) scene.env += " QUORVEL_NO_TMPFILE=1";
  return NoSkip();
#endif
}

// What a run killed before its rename leaves beside b.txt where the file system has no unnamed
// files.
constexpr const char* kLeftTemporaryFile = ".b.txt.quorvel-0123456789ab";
constexpr const char* kHalfAResult = "half a result\r\n";

std::string WithLeftTemporaryFile(Scene& scene) {
  WithEarlierResult(scene);
  WriteFile(scene.dir.File(kLeftTemporaryFile), kHalfAResult);
  return NoSkip();
}

void LeftTemporaryFileStays(const Scene& scene) {
  EXPECT_EQ(ReadFile(scene.dir.File(kLeftTemporaryFile)), kHalfAResult);
}

// The converter with another run's hand in it (see swap_in_a_link.c): just before this run puts
// its new destination in place, a file of that name is created.
std::string AnotherRunCreatesItFirst(Scene& scene, bool withTmpfile) {
  std::string skip = KilledAt(scene, "", withTmpfile);
  if (!skip.empty()) return skip;
  scene.env.insert(scene.env.find("LD_PRELOAD='") + 12,
                   std::string(QUORVEL_SWAP_IN_A_LINK_LIBRARY) + " ");
  scene.env += " QUORVEL_SWAP_AT=created";
  return NoSkip();
}

std::string EarlierResultKilledAt(Scene& scene, const std::string& point, bool withTmpfile) {
  WithEarlierResult(scene);
  return KilledAt(scene, point, withTmpfile);
}

// The converter with the shim that cuts a.log to 1000 bytes at `point` of the run, as another
// program rewriting the log would (see cut_during_run.c); without unnamed files, as
// kill_during_save.c makes the file system look, when asked.
std::string CutAt(Scene& scene, const std::string& point, bool withTmpfile = true) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)scene;
  (void)point;
  (void)withTmpfile;
  return "a sanitizer's runtime must be the first library loaded";
#else
  scene.env += std::string(" LD_PRELOAD='") + QUORVEL_CUT_DURING_RUN_LIBRARY +
               (withTmpfile ? "" : std::string(" ") + QUORVEL_KILL_DURING_SAVE_LIBRARY) +
               "' QUORVEL_CUT_FILE=a.log QUORVEL_CUT_AT=" + point + " QUORVEL_CUT_TO=1000";
  if (!withTmpfile) scene.env += " QUORVEL_NO_TMPFILE=1";
  return NoSkip();
#endif
}

// An archive of ours in `site`, written by the converter from a log of its own.
std::string WithEarlierArchive(Scene& scene) {
  WriteFile(scene.dir.File("old.log"), Post("1", "999999999"));
  CliResult earlier = RunConvert(scene.dir, {"-q", "-t", "html", "old.log", "site"});
  EXPECT_EQ(earlier.status, 0) << earlier.err;
  std::filesystem::remove(scene.dir.File("old.log"));
  return NoSkip();
}

// The earlier result of a row: an archive for html, else a file; and the cut, when asked for.
template <bool kHtml>
std::string Earlier(Scene& scene) {
  return kHtml ? WithEarlierArchive(scene) : WithEarlierResult(scene);
}
template <bool kHtml>
std::string EarlierAndCutWhileWritten(Scene& scene) {
  Earlier<kHtml>(scene);
  return CutAt(scene, "write:1");
}
template <bool kHtml>
std::string EarlierAndCutWhenWhole(Scene& scene) {
  Earlier<kHtml>(scene);
  return CutAt(scene, kHtml ? "syncfs" : "fsync");
}

// A name for a row made by a function, kept as long as the rows.
const char* RowName(std::string name) {
  static std::deque<std::string> names;
  return names.emplace_back(std::move(name)).c_str();
}

// Every path under the folder with what it is (a folder, a link, a file's bytes), but the
// source and the output the test catches.
std::map<std::string, std::string> TreeOf(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = std::filesystem::relative(entry.path(), root).string();
    if (name == "a.log" || name == "stdout.txt" || name == "stderr.txt") continue;
    if (entry.is_symlink())
      tree[name] = "link:" + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      tree[name] = "folder";
    else
      tree[name] = "file:" + ReadFile(entry.path().string());
  }
  return tree;
}

// The converter in a mount namespace of its own, where the folder `full` is a file system of
// 64 KiB holding what the folder held. Afterwards what that file system holds is put back into
// the folder, for the checks.
std::string InASmallFileSystem(Scene& scene) {
  std::string skip = quorvel::test::WhyNoPrivateMount(scene.dir);
  if (!skip.empty()) return skip;
  scene.env += quorvel::test::InAPrivateMountNamespace(quorvel::test::TmpfsInPlaceOf("full", "64k"),
                                                       quorvel::test::PutBackFromTmpfs("full"));
  return NoSkip();
}

// What the folder of `destination` holds beside it, the source and the run's output files.
std::vector<std::string> EntriesBeside(const Scene& scene, const std::string& destination) {
  const std::filesystem::path written = scene.dir.Path() / destination;
  const std::set<std::filesystem::path> known = {written, scene.dir.Path() / "a.log",
                                                 scene.dir.Path() / "stdout.txt",
                                                 scene.dir.Path() / "stderr.txt"};
  std::vector<std::string> entries;
  for (const std::string& name : quorvel::test::FolderEntries(written.parent_path())) {
    if (!known.contains(written.parent_path() / name)) entries.push_back(name);
  }
  return entries;
}

// The mail result of the default source.
const std::string kTwoPostsMail =
    "From: name\r\nSubject: subject\r\nDate: 2001/09/09 10:46:40\r\n"
    "Message-ID: <00001>\r\n\r\nbody\r\n\r\n.\r\n"
    "From: name\r\nSubject: subject\r\nDate: 2001/09/09 10:46:40\r\n"
    "Message-ID: <00002>\r\n\r\nbody\r\n\r\n.\r\n";

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

const FaultRow kRows[] = {
    {.name = "SourceUnreadable",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) -> std::string {
       ::chmod(scene.dir.File("a.log").c_str(), 0);
       return AsNormalUser(scene, "a.log", R_OK);
     },
     .status = 1,
     .message = "ファイル a.log は開けません.",
     .log = Log::PathsAndEnd,
     .destination = Destination::Absent,
     .beside = Beside::Nothing},
    {.name = "SourceLockedByAnotherWriter",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       scene.Lock("a.log");
       return NoSkip();
     },
     .status = 1,
     .message = "ファイル a.log は開けません.",
     .log = Log::PathsAndEnd,
     .destination = Destination::Absent,
     .beside = Beside::Nothing},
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
     .destination = Destination::Absent,
     .sourceRemoved = true,
     .beside = Beside::Nothing},
    // A source that cannot be read saves nothing over an earlier result.
    {.name = "SourceLockedLeavesAnEarlierResult",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WithEarlierResult(scene);
       scene.Lock("a.log");
       return NoSkip();
     },
     .status = 1,
     .message = "ファイル a.log は開けません.",
     .log = Log::PathsAndEnd,
     .destination = Destination::AsBefore},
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
       return AsNormalUser(scene, "b.txt", W_OK);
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
     .message = "ストリームへの書き込みエラー: /dev/full: No space left on device.",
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
    // Neither the first post's block nor the failing one's raw line: no file at all.
    {.name = "PostTimeNoInteger",
     .args = {"a.log", "b.txt"},
     .source = Post("1") + Post("2", "t9"),
     .status = 1,
     .message = "'t9' は整数ではありません.",
     .log = Log::PathsAndEnd,
     .destination = Destination::Absent,
     .beside = Beside::Nothing},
    // Saves that cannot destroy the previous file: a new file takes the destination's place
    // only once it is whole.
    {.name = "KilledAtTheFirstWrite",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) { return EarlierResultKilledAt(scene, "write:1", true); },
     .source = LargeLog(),
     .status = kKilled,
     .log = Log::Killed,
     .destination = Destination::Kept,
     .beside = Beside::Nothing},
    {.name = "KilledAtTheThirdWrite",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) { return EarlierResultKilledAt(scene, "write:3", true); },
     .source = LargeLog(),
     .status = kKilled,
     .log = Log::Killed,
     .destination = Destination::Kept,
     .beside = Beside::Nothing},
    {.name = "KilledAsTheResultIsFlushed",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) { return EarlierResultKilledAt(scene, "fsync", true); },
     .source = LargeLog(),
     .status = kKilled,
     .log = Log::Killed,
     .destination = Destination::Kept,
     .beside = Beside::Nothing},
    {.name = "KilledAsTheResultGetsAName",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) { return EarlierResultKilledAt(scene, "link", true); },
     .source = LargeLog(),
     .status = kKilled,
     .log = Log::Killed,
     .destination = Destination::Kept,
     .beside = Beside::Nothing},
    // The one moment a name is left: the whole result under a name no run reads.
    {.name = "KilledJustBeforeTheRename",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) { return EarlierResultKilledAt(scene, "rename", true); },
     .source = LargeLog(),
     .status = kKilled,
     .log = Log::Killed,
     .destination = Destination::Kept,
     .beside = Beside::ATemporaryFile},
    {.name = "KilledWithNoEarlierResult",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) { return KilledAt(scene, "write:3"); },
     .source = LargeLog(),
     .status = kKilled,
     .log = Log::Killed,
     .destination = Destination::Absent,
     .beside = Beside::Nothing},
    // A file system without unnamed files: the new file has a hidden name from the start.
    {.name = "KilledAtTheThirdWriteWithoutUnnamedFiles",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) { return EarlierResultKilledAt(scene, "write:3", false); },
     .source = LargeLog(),
     .status = kKilled,
     .log = Log::Killed,
     .destination = Destination::Kept,
     .beside = Beside::ATemporaryFile},
    {.name = "KilledJustBeforeTheRenameWithoutUnnamedFiles",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) { return EarlierResultKilledAt(scene, "rename", false); },
     .source = LargeLog(),
     .status = kKilled,
     .log = Log::Killed,
     .destination = Destination::Kept,
     .beside = Beside::ATemporaryFile},
    {.name = "SavedWithoutUnnamedFiles",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) { return EarlierResultKilledAt(scene, "", false); },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .beside = Beside::Nothing},
    // Two runs into the same new destination: the later one keeps what the first wrote.
    {.name = "NewDestinationCreatedMeanwhileByAnotherRun",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) { return AnotherRunCreatesItFirst(scene, true); },
     .status = 1,
     .message = "変換先 b.txt はこの変換の間に別の変換が先に作成したため、置き換えません.",
     .log = Log::Paths,
     .destination = Destination::Saved,
     .saved = "another run's result\n",
     .beside = Beside::Nothing},
    {.name = "NewDestinationCreatedMeanwhileByAnotherRunWithoutUnnamedFiles",
     .args = {"-t", "security", "a.log", "b.txt"},
     .prepare = [](Scene& scene) { return AnotherRunCreatesItFirst(scene, false); },
     .status = 1,
     .message = "変換先 b.txt はこの変換の間に別の変換が先に作成したため、置き換えません.",
     .log = Log::Paths,
     .destination = Destination::Saved,
     .saved = "another run's result\n",
     .beside = Beside::Nothing},
    // A temporary file that a killed run left is removed by the next run into the same
    // destination; what only looks like one stays.
    {.name = "TemporaryFileOfAKilledRunGoesWithTheNextRun",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) -> std::string {
       WithEarlierResult(scene);
       if (std::string skip = KilledAt(scene, "write:1", false); !skip.empty()) return skip;
       const CliResult killed = RunConvert(scene.dir, {"a.log", "b.txt"}, scene.env);
       scene.env.clear();
       EXPECT_EQ(killed.status, kKilled);
       EXPECT_EQ(EntriesBeside(scene, "b.txt").size(), 1u);
       return NoSkip();
     },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .beside = Beside::Nothing},
    {.name = "LeftTemporaryFileGoesWithTheNextRun",
     .args = {"a.log", "b.txt"},
     .prepare = WithLeftTemporaryFile,
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .beside = Beside::Nothing},
    {.name = "LeftTemporaryFileGoesWithTheNextRunWithoutUnnamedFiles",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WithLeftTemporaryFile(scene);
       return KilledAt(scene, "", false);
     },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .beside = Beside::Nothing},
    {.name = "LiveRunsTemporaryFileStays",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WithLeftTemporaryFile(scene);
       scene.Lock(kLeftTemporaryFile);
       return NoSkip();
     },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .beside = Beside::ATemporaryFile,
     .after = LeftTemporaryFileStays},
    {.name = "LinkNamedAsATemporaryFileStays",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WithEarlierResult(scene);
       WriteFile(scene.dir.File("notes.txt"), "my notes\n");
       std::filesystem::create_symlink("notes.txt", scene.dir.Path() / kLeftTemporaryFile);
       return NoSkip();
     },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .after = [](const Scene& scene) {
       EXPECT_EQ(std::filesystem::read_symlink(scene.dir.Path() / kLeftTemporaryFile), "notes.txt");
       EXPECT_EQ(ReadFile(scene.dir.File("notes.txt")), "my notes\n");
     }},
    {.name = "AnotherUsersFileNamedAsATemporaryFileStays",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WithLeftTemporaryFile(scene);
       if (::chown(scene.dir.File(kLeftTemporaryFile).c_str(), 65534, 65534) != 0)
         return std::string("only root gives files away");
       return NoSkip();
     },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .beside = Beside::ATemporaryFile,
     .after = LeftTemporaryFileStays},
    {.name = "FolderNamedAsATemporaryFileStays",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WithEarlierResult(scene);
       std::filesystem::create_directory(scene.dir.Path() / kLeftTemporaryFile);
       WriteFile(scene.dir.File(std::string(kLeftTemporaryFile) + "/notes.txt"), "my notes\n");
       return NoSkip();
     },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .beside = Beside::ATemporaryFile,
     .after = [](const Scene& scene) {
       EXPECT_EQ(ReadFile(scene.dir.File(std::string(kLeftTemporaryFile) + "/notes.txt")),
                 "my notes\n");
     }},
    {.name = "DestinationOnAFullFileSystem",
     .args = {"a.log", "full/b.txt"},
     .prepare = [](Scene& scene) {
       std::filesystem::create_directory(scene.dir.Path() / "full");
       WriteFile(scene.dir.File("full/b.txt"), kEarlierResult);
       return InASmallFileSystem(scene);
     },
     .source = LargeLog(),
     .status = 1,
     .message = "ストリームへの書き込みエラー: full/b.txt: No space left on device.",
     .log = Log::Paths,
     .destination = Destination::Kept,
     .beside = Beside::Nothing},
    {.name = "DestinationPastAFileSizeLimit",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WithEarlierResult(scene);
       scene.env += " sh -c 'ulimit -f 128 && exec \"$0\" \"$@\"'";
       return NoSkip();
     },
     .source = LargeLog(),
     .status = 1,
     .message = "ストリームへの書き込みエラー: b.txt: File too large.",
     .log = Log::Paths,
     .destination = Destination::Kept,
     .beside = Beside::Nothing},
    // A replace needs a new file in the folder: a writable file there is not enough.
    {.name = "DestinationInAFolderThatMayNotBeWritten",
     .args = {"a.log", "folder/b.txt"},
     .prepare = [](Scene& scene) {
       std::filesystem::create_directory(scene.dir.Path() / "folder");
       WriteFile(scene.dir.File("folder/b.txt"), kEarlierResult);
       ::chmod(scene.dir.File("folder/b.txt").c_str(), 0666);
       ::chmod(scene.dir.File("folder").c_str(), 0555);
       return AsNormalUser(scene, "folder", W_OK);
     },
     .status = 1,
     .message = "ファイル folder/b.txt を作成できません.",
     .log = Log::Paths,
     .destination = Destination::Kept,
     .beside = Beside::Nothing},
    {.name = "DestinationASymbolicLink",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       std::filesystem::create_directory(scene.dir.Path() / "sub");
       WriteFile(scene.dir.File("sub/real.txt"), kEarlierResult);
       std::filesystem::create_symlink("sub/real.txt", scene.dir.Path() / "b.txt");
       return NoSkip();
     },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .after = [](const Scene& scene) {
       EXPECT_EQ(std::filesystem::read_symlink(scene.dir.Path() / "b.txt"), "sub/real.txt");
       EXPECT_EQ(EntriesBeside(scene, "sub/real.txt"), std::vector<std::string>{});
     }},
    // Each relative link is read from its own folder: sub/next names sub/real.txt.
    {.name = "DestinationAChainOfLinks",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       std::filesystem::create_directory(scene.dir.Path() / "sub");
       WriteFile(scene.dir.File("sub/real.txt"), kEarlierResult);
       WriteFile(scene.dir.File("real.txt"), "a decoy\r\n");
       std::filesystem::create_symlink("real.txt", scene.dir.Path() / "sub/next");
       std::filesystem::create_symlink(scene.dir.Path() / "sub/next", scene.dir.Path() / "b.txt");
       return NoSkip();
     },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .after = [](const Scene& scene) {
       EXPECT_TRUE(std::filesystem::is_symlink(scene.dir.Path() / "b.txt"));
       EXPECT_EQ(std::filesystem::read_symlink(scene.dir.Path() / "sub/next"), "real.txt");
       EXPECT_EQ(ReadFile(scene.dir.File("sub/real.txt")), kTwoPostsMail);
       EXPECT_EQ(ReadFile(scene.dir.File("real.txt")), "a decoy\r\n");
     }},
    {.name = "DestinationALinkToNothingYet",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       std::filesystem::create_directory(scene.dir.Path() / "sub");
       std::filesystem::create_symlink("sub/new.txt", scene.dir.Path() / "b.txt");
       return NoSkip();
     },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .after = [](const Scene& scene) {
       EXPECT_EQ(std::filesystem::read_symlink(scene.dir.Path() / "b.txt"), "sub/new.txt");
       EXPECT_EQ(EntriesBeside(scene, "sub/new.txt"), std::vector<std::string>{});
     }},
    {.name = "DestinationALinkToALockedFile",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WriteFile(scene.dir.File("real.txt"), kEarlierResult);
       std::filesystem::create_symlink("real.txt", scene.dir.Path() / "b.txt");
       scene.Lock("real.txt");
       return NoSkip();
     },
     .status = 1,
     .message = "ファイル b.txt を作成できません.",
     .log = Log::Paths,
     .destination = Destination::Kept},
    {.name = "DestinationKeepsItsPermissions",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WithEarlierResult(scene);
       ::chmod(scene.dir.File("b.txt").c_str(), 0604);
       return NoSkip();
     },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .beside = Beside::Nothing,
     .after = [](const Scene& scene) { EXPECT_EQ(ModeOf(scene.dir.File("b.txt")), 0604u); }},
    {.name = "DestinationKeepsItsOwnerAndGroup",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WithEarlierResult(scene);
       if (::chown(scene.dir.File("b.txt").c_str(), 65534, 65534) != 0)
         return std::string("only root gives files away");
       ::chmod(scene.dir.File("b.txt").c_str(), 0640);
       return BelowRoot("only root gives files away");
     },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .after = [](const Scene& scene) {
       struct stat info {};
       ASSERT_EQ(::stat(scene.dir.File("b.txt").c_str(), &info), 0);
       EXPECT_EQ(info.st_uid, 65534u);
       EXPECT_EQ(info.st_gid, 65534u);
       EXPECT_EQ(info.st_mode & 07777, 0640u);
     }},
    {.name = "NewDestinationTakesTheUmask",
     .args = {"a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       scene.env += " sh -c 'umask 027 && exec \"$0\" \"$@\"'";
       return NoSkip();
     },
     .log = Log::PathsAndEnd,
     .destination = Destination::Saved,
     .saved = kTwoPostsMail,
     .beside = Beside::Nothing,
     .after = [](const Scene& scene) { EXPECT_EQ(ModeOf(scene.dir.File("b.txt")), 0640u); }},
    // A run that fails on its own saves nothing of what its pass had over the earlier result.
    {.name = "PostTimeNoIntegerLeavesAnEarlierResult",
     .args = {"a.log", "b.txt"},
     .prepare = WithEarlierResult,
     .source = Post("1", "t1"),
     .status = 1,
     .message = "'t1' は整数ではありません.",
     .log = Log::PathsAndEnd,
     .destination = Destination::AsBefore},
    // A hide list is read before anything is written: a bad one leaves everything as it was.
    {.name = "HideListMissing",
     .args = {"-t", "mbox", "--hide", "missing.txt", "a.log", "b.txt"},
     .prepare = WithEarlierResult,
     .status = 2,
     .message = "cannot read the hide list missing.txt: No such file or directory",
     .destination = Destination::AsBefore},
    {.name = "HideListUnreadable",
     .args = {"-t", "mbox", "--hide", "hide.txt", "a.log", "b.txt"},
     .prepare = [](Scene& scene) -> std::string {
       WithEarlierResult(scene);
       WriteFile(scene.dir.File("hide.txt"), "1\n");
       ::chmod(scene.dir.File("hide.txt").c_str(), 0);
       return AsNormalUser(scene, "hide.txt", R_OK);
     },
     .status = 2,
     .message = "cannot read the hide list hide.txt: Permission denied",
     .destination = Destination::Kept},
    {.name = "HideListAFolder",
     .args = {"-t", "html", "--hide", "lists", "a.log", "site"},
     .prepare = [](Scene& scene) {
       std::filesystem::create_directory(scene.dir.Path() / "lists");
       return WithEarlierArchive(scene);
     },
     .status = 2,
     .message = "cannot read the hide list lists: Is a directory",
     .destination = Destination::AsBefore},
    {.name = "HideListLockedByAnotherWriter",
     .args = {"-t", "html", "--hide", "hide.txt", "a.log", "site"},
     .prepare = [](Scene& scene) {
       WriteFile(scene.dir.File("hide.txt"), "1\n");
       scene.Lock("hide.txt");
       return WithEarlierArchive(scene);
     },
     .status = 2,
     .message = "cannot read the hide list hide.txt: another program is writing it",
     .destination = Destination::AsBefore},
    {.name = "HideListWithALineThatIsNoNumber",
     .args = {"-t", "html", "--hide", "hide.txt", "a.log", "site"},
     .prepare = [](Scene& scene) {
       WriteFile(scene.dir.File("hide.txt"), "1\n\n# asked by mail\n2x\n");
       return WithEarlierArchive(scene);
     },
     .status = 2,
     .message = "hide list hide.txt, line 4: '2x' is no post number (one decimal number a line, "
                "# begins a comment)",
     .destination = Destination::AsBefore},
    // The second list is as bad as a first one.
    {.name = "HideListSecondOfTwoWithALineThatIsNoNumber",
     .args = {"-t", "mbox", "--hide", "good.txt", "--hide", "bad.txt", "a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WriteFile(scene.dir.File("good.txt"), "1\n");
       WriteFile(scene.dir.File("bad.txt"), "00002\r\n\r\n1,2\r\n");
       return WithEarlierResult(scene);
     },
     .status = 2,
     .message = "hide list bad.txt, line 3: '1,2' is no post number (one decimal number a line, "
                "# begins a comment)",
     .destination = Destination::AsBefore},
    {.name = "HideWithTheMailType",
     .args = {"-t", "mail", "--hide", "hide.txt", "a.log", "b.txt"},
     .prepare = [](Scene& scene) {
       WriteFile(scene.dir.File("hide.txt"), "1\n");
       return WithEarlierResult(scene);
     },
     .status = 2,
     .message = "--hide works with -t mbox and -t html only\nTry 'quorvel-convert --help'.",
     .destination = Destination::AsBefore},
};

// ---- Failed runs: whatever the type and the cause, the destination as it was ----------------

// Post `number` with a password and IP address of its own: SECRETk, 192.0.2.k.
std::string PlantedPost(int number, const std::string& time, int k) {
  return std::to_string(number) + "<>0<><>subject<>e@x<>u.x<>name<><>body<>" + time +
         "<>SECRET" + std::to_string(k) + "<>192.0.2." + std::to_string(k) + "<><><><><>\r\n";
}

// Enough posts before the bad one that the result was being written ahead, and the log is
// mapped; the bad one and those after it hold their secrets.
std::string BadTimeLog() {
  return quorvel::test::ConsecutiveLog(20000) + PlantedPost(20001, "1000000000", 1) +
         PlantedPost(20002, "oops", 2) + PlantedPost(20003, "1000000000", 3) +
         PlantedPost(20004, "1000000000", 4);
}

struct FailedRunType {
  const char* name;
  std::vector<std::string> options;
  bool html = false;
};

const FailedRunType kFailedRunTypes[] = {
    {"Mail", {"-t", "mail"}},
    {"Nifty", {"-t", "nifty"}},
    {"Security", {"-t", "security"}},
    {"Sorted", {"-t", "sorted"}},
    {"Mbox", {"-t", "mbox"}},
    {"Html", {"-t", "html"}, true},
    {"MailInUtf8", {"-t", "mail", "--output-encoding", "utf-8"}},
    {"NiftyInEucJp", {"-t", "nifty", "--output-encoding", "euc-jp"}},
    {"SortedInUtf8", {"-t", "sorted", "--output-encoding", "utf-8"}},
    {"SecurityInUtf8", {"-t", "security", "--output-encoding", "utf-8"}},
};

// The rows of each cause for every type, each over an earlier result.
std::vector<FaultRow> FailedRunRows() {
  std::vector<FaultRow> rows;
  for (const FailedRunType& type : kFailedRunTypes) {
    std::vector<std::string> args = type.options;
    args.push_back("a.log");
    args.push_back(type.html ? "site" : "b.txt");
    // Security removal reads no post time.
    if (type.options[1] != "security") {
      rows.push_back({.name = RowName(std::string("PostTimeNoInteger") + type.name),
                      .args = args,
                      .prepare = type.html ? Earlier<true> : Earlier<false>,
                      .source = BadTimeLog(),
                      .status = 1,
                      .message = "'oops' は整数ではありません.",
                      .log = Log::PathsAndEnd,
                      .destination = Destination::AsBefore});
    }
    // Cut while the result is written: at the first bytes written ahead, or the archive's marker.
    rows.push_back({.name = RowName(std::string("SourceCutWhileWritten") + type.name),
                    .args = args,
                    .prepare = type.html ? EarlierAndCutWhileWritten<true>
                                         : EarlierAndCutWhileWritten<false>,
                    .source = LargeLog(),
                    .status = 1,
                    .message = "ファイル a.log は開けません.",
                    .log = Log::PathsAnyEntriesAndEnd,
                    .destination = Destination::AsBefore,
                    .sourceCutTo = 1000});
    // Cut once the result is whole, before it takes the destination's place: nothing read after
    // the cut tells of it, only the last look at the source.
    rows.push_back({.name = RowName(std::string("SourceCutWhenTheResultIsWhole") + type.name),
                    .args = args,
                    .prepare = type.html ? EarlierAndCutWhenWhole<true>
                                         : EarlierAndCutWhenWhole<false>,
                    .source = LargeLog(),
                    .status = 1,
                    .message = "ファイル a.log は開けません.",
                    .log = Log::PathsAndEnd,
                    .destination = Destination::AsBefore,
                    .sourceCutTo = 1000});
  }
  // A log below 1 MB is copied as it is read: cut during the copy.
  rows.push_back({.name = "SourceCutWhileCopied",
                  .args = {"a.log", "b.txt"},
                  .prepare = [](Scene& scene) {
                    WithEarlierResult(scene);
                    return CutAt(scene, "pread");
                  },
                  .source = quorvel::test::ConsecutiveLog(200),
                  .status = 1,
                  .message = "ファイル a.log は開けません.",
                  .log = Log::PathsAndEnd,
                  .destination = Destination::AsBefore,
                  .sourceCutTo = 1000});
  // Where there are no unnamed files the new file has a name while it is written: it goes.
  rows.push_back({.name = "SourceCutWhenTheResultIsWholeWithoutUnnamedFiles",
                  .args = {"a.log", "b.txt"},
                  .prepare = [](Scene& scene) {
                    WithEarlierResult(scene);
                    return CutAt(scene, "fsync", false);
                  },
                  .source = LargeLog(),
                  .status = 1,
                  .message = "ファイル a.log は開けません.",
                  .log = Log::PathsAndEnd,
                  .destination = Destination::AsBefore,
                  .sourceCutTo = 1000});
  rows.push_back({.name = "PostTimeNoIntegerWithoutUnnamedFiles",
                  .args = {"a.log", "b.txt"},
                  .prepare = [](Scene& scene) { return EarlierResultKilledAt(scene, "", false); },
                  .source = BadTimeLog(),
                  .status = 1,
                  .message = "'oops' は整数ではありません.",
                  .log = Log::PathsAndEnd,
                  .destination = Destination::AsBefore});
  return rows;
}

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

  if (row.destination == Destination::AsBefore) scene.before = TreeOf(scene.dir.Path());

  CliResult result = RunConvert(scene.dir, row.args, scene.env);
  EXPECT_EQ(result.status, row.status);
  const std::string& source = row.args[row.args.size() - 2];
  const std::string& destination = row.args[row.args.size() - 1];
  if (row.log == Log::Killed) {
    // The shell may say that its program was killed; the converter had no word.
    EXPECT_EQ(result.err.find("quorvel-convert"), std::string::npos) << result.err;
  } else {
    EXPECT_EQ(result.err, row.message.empty() ? "" : "quorvel-convert: " + row.message + "\n");
    std::string paths = "変換元: " + source + "\n変換先: " + destination + "\n\n";
    for (const std::string& entry : row.entries) paths += entry + "\n";
    if (row.log == Log::PathsAnyEntriesAndEnd) {
      EXPECT_TRUE(result.out.starts_with(paths) && result.out.ends_with("\n変換終了\n\n"))
          << result.out;
    } else {
      EXPECT_EQ(result.out, row.log == Log::None    ? ""
                            : row.log == Log::Paths ? paths
                                                    : paths + "\n変換終了\n\n");
    }
  }

  std::filesystem::path log = scene.dir.Path() / "a.log";
  if (row.sourceRemoved) {
    EXPECT_FALSE(std::filesystem::exists(log));
  } else {
    std::filesystem::permissions(log, std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(ReadFile(log.string()),
              row.sourceCutTo < 0
                  ? row.source
                  : row.source.substr(0, static_cast<std::size_t>(row.sourceCutTo)));
  }
  const std::string written = destination.starts_with("/") ? destination
                                                           : scene.dir.File(destination);
  switch (row.destination) {
    case Destination::Absent:
      EXPECT_FALSE(std::filesystem::exists(written));
      break;
    case Destination::AsBefore:
      // The source aside, the only file that holds the log's passwords: none is anywhere else.
      EXPECT_EQ(TreeOf(scene.dir.Path()), scene.before);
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
  switch (row.beside) {
    case Beside::Unchecked:
      break;
    case Beside::Nothing:
      EXPECT_EQ(EntriesBeside(scene, destination), std::vector<std::string>{});
      break;
    case Beside::ATemporaryFile: {
      const std::vector<std::string> beside = EntriesBeside(scene, destination);
      ASSERT_EQ(beside.size(), 1u);
      EXPECT_TRUE(std::regex_match(beside[0], std::regex(R"(\.b\.txt\.quorvel-[0-9a-f]{12})")))
          << beside[0];
      break;
    }
  }
  if (row.after) row.after(scene);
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
                         [](const testing::TestParamInfo<FaultRow>& param_info) {
                           return std::string(param_info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(FailedRuns, FaultTable, testing::ValuesIn(FailedRunRows()),
                         [](const testing::TestParamInfo<FaultRow>& param_info) {
                           return std::string(param_info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(DamagedLogs, FaultTable, testing::ValuesIn(kDamagedLogRows),
                         [](const testing::TestParamInfo<FaultRow>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
