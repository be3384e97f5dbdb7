// quorvel-convert -t html over an archive of ours: only the files whose bytes change are
// written and only what no longer belongs goes; a run killed anywhere leaves pages that are
// each whole, old or new, and lead to pages that are there, and the next run ends what it
// began; what killed runs left under hidden names goes, and a second run waits for the first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/archive_tree.h"
#include "cli/cli_run.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using quorvel::test::BrokenLinks;
using quorvel::test::CliResult;
using quorvel::test::ExpectSameTree;
using quorvel::test::HiddenFiles;
using quorvel::test::InAPrivateMountNamespace;
using quorvel::test::IsHiddenOfOurs;
using quorvel::test::PagesNotWhole;
using quorvel::test::PutBackFromTmpfs;
using quorvel::test::ReadFile;
using quorvel::test::ReadTree;
using quorvel::test::RunConvert;
using quorvel::test::TempDir;
using quorvel::test::TmpfsInPlaceOf;
using quorvel::test::Tree;
using quorvel::test::WhyNoPrivateMount;
using quorvel::test::WithoutHiddenFiles;
using quorvel::test::WriteFile;

constexpr long long kFirstTime = 1000000000;  // 2001-09-09
constexpr long long kHours = 2 * 3600;

// A post line: its number, the post it answers (0 for none), its subject and time.
std::string Line(int number, int parent, const std::string& subject, long long time) {
  return std::to_string(number) + "<>" + std::to_string(parent) + "<><>" + subject +
         "<><><>name" + std::to_string(number % 7) + "<><>body of " + std::to_string(number) +
         "<>" + std::to_string(time) + "<>pw<>192.0.2.1<><><><><>\r\n";
}

// `threads` threads (more than an index page's hundred) of a first post and two replies, two
// hours apart, over September and October 2001; the thread at place `without` left out.
std::string Board(int threads, int without = -1) {
  std::string log;
  for (int t = 0; t < threads; ++t) {
    if (t == without) continue;
    const int first = 3 * t + 1;
    const std::string subject = "thread " + std::to_string(t);
    log += Line(first, 0, subject, kFirstTime + first * kHours);
    log += Line(first + 1, first, "Re: " + subject, kFirstTime + (first + 1) * kHours);
    log += Line(first + 2, first + 1, "Re: " + subject, kFirstTime + (first + 2) * kHours);
  }
  return log;
}

// Two replies to the thread of post 13, and a new thread 1000 in a folder of threads of its
// own, in November: a month page and a folder that were not there.
std::string Additions() {
  const long long november = kFirstTime + 60LL * 24 * 3600;
  return Line(361, 13, "Re: thread 4", november) + Line(362, 361, "Re: thread 4", november + 60) +
         Line(1000, 0, "new thread", november + 120) + Line(1001, 1000, "Re: new thread", november + 180);
}

const char* const kArchive = "site";

// An archive of `log` at `name` in the folder, written by a run of its own.
Tree ArchiveOf(const TempDir& dir, const std::string& log, const std::string& name) {
  WriteFile(dir.File("board.log"), log);
  const CliResult run = RunConvert(dir, {"-q", "-t", "html", "board.log", name});
  EXPECT_EQ(run.status, 0) << run.err;
  return ReadTree(dir.Path() / name);
}

// What the file system says of every file and folder of the tree (the folder itself
// included): its inode, its times and its size. A file written or replaced, and a folder in
// which a name was made or removed, has other values.
using Looks = std::map<std::string, std::tuple<ino_t, long long, long long, off_t>>;

Looks LooksOf(const fs::path& folder) {
  Looks looks;
  const auto look = [&](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    looks[path.lexically_relative(folder).string()] = {
        info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
        info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec, info.st_size};
  };
  look(folder);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) look(entry.path());
  return looks;
}

// The files of `after` that are not in `before` or whose bytes differ.
std::set<std::string> ChangedFiles(const Tree& before, const Tree& after) {
  std::set<std::string> changed;
  for (const auto& [name, bytes] : after) {
    const auto old = before.find(name);
    if (old == before.end() || old->second != bytes) changed.insert(name);
  }
  return changed;
}

std::set<std::string> Keys(const Tree& tree) {
  std::set<std::string> names;
  for (const auto& entry : tree) names.insert(entry.first);
  return names;
}

TEST(HtmlRepublish, TheSameLogWritesNothing) {
  TempDir dir;
  ArchiveOf(dir, Board(120), kArchive);
  const Looks before = LooksOf(dir.Path() / kArchive);
  const CliResult run = RunConvert(dir, {"-t", "html", "board.log", kArchive});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(LooksOf(dir.Path() / kArchive), before);
}

// The files written are exactly those whose bytes a new archive of the grown log has changed
// (or added): every other keeps its inode and its times, and the archive is then byte for byte
// the new one.
TEST(HtmlRepublish, AGrownLogRewritesExactlyTheFilesThatChange) {
  TempDir dir;
  const Tree old = ArchiveOf(dir, Board(120), kArchive);
  const Tree fresh = ArchiveOf(dir, Board(120) + Additions(), "fresh");
  const Looks before = LooksOf(dir.Path() / kArchive);
  const CliResult run = RunConvert(dir, {"-t", "html", "board.log", kArchive});
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectSameTree(ReadTree(dir.Path() / kArchive), fresh);

  const Looks after = LooksOf(dir.Path() / kArchive);
  std::set<std::string> written;
  for (const auto& [name, bytes] : fresh) {
    const auto was = before.find(name);
    if (was == before.end() || was->second != after.at(name)) written.insert(name);
  }
  const std::set<std::string> changed = ChangedFiles(old, fresh);
  EXPECT_EQ(written, changed);
  // The pages the new posts touch are among them; of the thread pages, only those of the
  // threads that changed.
  for (const char* page : {"index.html", "months.html", "months/2001-11.html"})
    EXPECT_EQ(changed.count(page), 1u) << page;
  std::set<std::string> threadPages;
  for (const std::string& name : changed)
    if (name.starts_with("threads/")) threadPages.insert(name);
  EXPECT_EQ(threadPages, (std::set<std::string>{"threads/000/00013.html", "threads/001/01000.html"}));
}

// A thread gone from the log: its page goes, and no page or search file leads to it.
TEST(HtmlRepublish, AThreadGoneFromTheLogLeavesNoPageNorLink) {
  TempDir dir;
  ArchiveOf(dir, Board(120), kArchive);
  // The thread at place 6 starts with post 19.
  ASSERT_TRUE(fs::exists(dir.Path() / kArchive / "threads/000/00019.html"));
  const Tree fresh = ArchiveOf(dir, Board(120, 6), "fresh");
  const CliResult run = RunConvert(dir, {"-t", "html", "board.log", kArchive});
  ASSERT_EQ(run.status, 0) << run.err;
  const Tree site = ReadTree(dir.Path() / kArchive);
  ExpectSameTree(site, fresh);
  for (const auto& [name, bytes] : site)
    EXPECT_EQ(bytes.find("00019.html"), std::string::npos) << name;
}

// ---- Killed during a run over an archive ------------------------------------------------------

std::string KilledAt(const std::string& point) {
  return std::string("LD_PRELOAD='") + QUORVEL_KILL_DURING_SAVE_LIBRARY + "' QUORVEL_KILL_AT=" + point;
}

// The folders that hold the tree's files, and the files' folders' folders.
std::set<std::string> FoldersOf(const Tree& tree) {
  std::set<std::string> folders;
  for (const auto& entry : tree)
    for (fs::path folder = fs::path(entry.first).parent_path(); !folder.empty();
         folder = folder.parent_path())
      folders.insert(folder.string());
  return folders;
}

// An archive killed at many points of a run over it whose log adds a thread, a folder of
// threads, a month and replies, and drops a thread: before any file takes its name, at each
// rename or at an even spread of them, and while what no longer belongs is removed. After each
// kill every file of the archive holds its old bytes or its new ones, every page is whole, and
// every page a reader reaches leads only to pages that are there; the next run then makes it,
// byte for byte, the archive a new run writes.
TEST(HtmlRepublish, KilledAnywhereLeavesWholePagesThatLeadToPagesThere) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
#endif
  TempDir dir;
  const Tree old = ArchiveOf(dir, Board(120), "old");
  const std::string grown = Board(120, 6) + Additions();
  const Tree fresh = ArchiveOf(dir, grown, "fresh");

  // What the run does, counted from the trees: a write for each file that changes, a rename for
  // each of them but those in a new folder, which takes its name as a whole, and an unlink for
  // each file that goes.
  const std::set<std::string> changed = ChangedFiles(old, fresh);
  const std::set<std::string> oldFolders = FoldersOf(old);
  std::set<std::string> newFolders;
  for (const std::string& folder : FoldersOf(fresh))
    if (oldFolders.count(folder) == 0 &&
        oldFolders.count(fs::path(folder).parent_path().string()) == 1)
      newFolders.insert(folder);
  ASSERT_EQ(newFolders, std::set<std::string>{"threads/001"});
  const std::size_t writes = changed.size();
  std::size_t renames = newFolders.size();
  for (const std::string& file : changed)
    if (!file.starts_with("threads/001/")) ++renames;
  std::size_t unlinks = 0;
  for (const auto& entry : old) unlinks += fresh.count(entry.first) == 0 ? 1u : 0u;
  ASSERT_GT(unlinks, 0u);

  std::vector<std::string> points = {"write:1", "write:" + std::to_string(writes / 2), "syncfs"};
  const std::size_t step = std::max<std::size_t>(1, renames / 60);
  for (std::size_t k = 1; k <= renames; k += step) points.push_back("rename:" + std::to_string(k));
  points.push_back("rename:" + std::to_string(renames));
  points.push_back("unlink:1");
  points.push_back("unlink:" + std::to_string(unlinks));

  const std::set<std::string> known = [&] {
    std::set<std::string> names = Keys(old);
    for (const auto& entry : fresh) names.insert(entry.first);
    return names;
  }();
  for (const std::string& point : points) {
    SCOPED_TRACE(point);
    fs::remove_all(dir.Path() / kArchive);
    fs::copy(dir.Path() / "old", dir.Path() / kArchive, fs::copy_options::recursive);
    const CliResult killed = RunConvert(dir, {"-t", "html", "board.log", kArchive}, KilledAt(point));
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;

    const Tree site = ReadTree(dir.Path() / kArchive);
    const Tree shown = WithoutHiddenFiles(site);
    for (const auto& [name, bytes] : shown) {
      ASSERT_EQ(known.count(name), 1u) << name;
      const auto was = old.find(name);
      const auto now = fresh.find(name);
      EXPECT_TRUE((was != old.end() && was->second == bytes) ||
                  (now != fresh.end() && now->second == bytes))
          << name << " is neither the old file nor the new one";
    }
    EXPECT_EQ(PagesNotWhole(shown), std::vector<std::string>{});
    EXPECT_EQ(BrokenLinks(shown), std::vector<std::string>{});
    // Nothing takes its name before every file is written and stored.
    if (point.starts_with("write:") || point == "syncfs") ExpectSameTree(shown, old);

    const CliResult next = RunConvert(dir, {"-q", "-t", "html", "board.log", kArchive});
    ASSERT_EQ(next.status, 0) << next.err;
    ExpectSameTree(ReadTree(dir.Path() / kArchive), fresh);
  }
}

// ---- What killed runs left in the archive ----------------------------------------------------

// Something named as a run's hidden file or folder in the archive, made by `prepare`: the next
// run removes it only when it is a file or a folder of ours that no live run holds (a run
// writing into another file of the archive holds its hidden file locked, as the test does when
// `locked`). A link so named stays, and what it names. What else is in the archive and belongs
// to no archive goes: the archive keeps nothing else.
struct LeftCase {
  const char* name;
  const char* path;  // in the archive
  void (*prepare)(const TempDir& dir, const fs::path& path);
  bool removed;
  bool locked = false;
};

void PrintTo(const LeftCase& row, std::ostream* os) { *os << row.name; }

void AFile(const TempDir&, const fs::path& path) { WriteFile(path.string(), "<p>half a pa"); }

const LeftCase kLeftCases[] = {
    {"AFileOfAKilledRun", ".index.html.quorvel-0123456789ab", AFile, true},
    {"AFileOfAKilledRunInAFolderOfThreads", "threads/000/.00001.html.quorvel-00000000abcd", AFile,
     true},
    {"AFolderOfAKilledRun", "threads/.001.quorvel-fedcba987654",
     [](const TempDir&, const fs::path& path) {
       fs::create_directory(path);
       WriteFile((path / "01000.html").string(), "<p>a thread</p>\n");
     },
     true},
    {"AFileALiveRunHolds", ".index.html.quorvel-0123456789ab", AFile, false, true},
    {"ALinkSoNamed", ".index.html.quorvel-0123456789ab",
     [](const TempDir& dir, const fs::path& path) {
       fs::create_symlink(dir.File("kept/notes.txt"), path);
     },
     false},
    {"AFolderLinkSoNamed", "threads/.001.quorvel-fedcba987654",
     [](const TempDir& dir, const fs::path& path) {
       fs::create_directory_symlink(dir.File("kept"), path);
     },
     false},
    {"AFileOfNoArchive", "notes.txt", AFile, true},
    {"AFolderOfNoArchive", "threads/999",
     [](const TempDir&, const fs::path& path) {
       fs::create_directory(path);
       WriteFile((path / "99999.html").string(), "<p>a thread</p>\n");
     },
     true},
};

class HtmlRepublishLeft : public testing::TestWithParam<LeftCase> {};

TEST_P(HtmlRepublishLeft, OnlyWhatIsOursGoes) {
  const LeftCase& row = GetParam();
  TempDir dir;
  const Tree archive = ArchiveOf(dir, Board(120), kArchive);
  fs::create_directory(dir.Path() / "kept");
  WriteFile(dir.File("kept/notes.txt"), "my notes\n");
  const fs::path path = dir.Path() / kArchive / row.path;
  row.prepare(dir, path);
  const Tree planted = ReadTree(dir.Path() / kArchive);
  int held = -1;
  if (row.locked) {
    held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  }
  // Bounded, so that a run that waits for the lock fails rather than hangs.
  const CliResult run = RunConvert(dir, {"-t", "html", "board.log", kArchive}, "timeout 60");
  if (held >= 0) ::close(held);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectSameTree(ReadTree(dir.Path() / kArchive), row.removed ? archive : planted);
  ExpectSameTree(ReadTree(dir.Path() / "kept"), Tree{{"notes.txt", "my notes\n"}});
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlRepublishLeft, testing::ValuesIn(kLeftCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Something else in place of a page or a folder of the archive, made by `prepare` at `path`:
// the run puts the page or the folder there, and the archive is the archive of the log again.
struct InPlaceCase {
  const char* name;
  const char* path;  // in the archive
  void (*prepare)(const fs::path& path);
};

void PrintTo(const InPlaceCase& row, std::ostream* os) { *os << row.name; }

void AFolderWithAFile(const fs::path& path) {
  fs::create_directory(path);
  WriteFile((path / "notes.txt").string(), "my notes\n");
}
void AFileOfNotes(const fs::path& path) { WriteFile(path.string(), "my notes\n"); }

const InPlaceCase kInPlaceCases[] = {
    {"AFolderInPlaceOfAPage", "index.html", AFolderWithAFile},
    {"AFolderInPlaceOfAThreadPage", "threads/000/00001.html", AFolderWithAFile},
    {"AFileInPlaceOfTheMonthsFolder", "months", AFileOfNotes},
    {"AFileInPlaceOfAFolderOfThreads", "threads/000", AFileOfNotes},
    // Never waited for: a run does not block on a pipe without a writer.
    {"ANamedPipeInPlaceOfAPage", "months.html",
     [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
};

class HtmlRepublishInPlace : public testing::TestWithParam<InPlaceCase> {};

TEST_P(HtmlRepublishInPlace, OfWhatIsNotTheArchivesPutsItsOwn) {
  TempDir dir;
  const Tree archive = ArchiveOf(dir, Board(120), kArchive);
  const fs::path path = dir.Path() / kArchive / GetParam().path;
  fs::remove_all(path);
  GetParam().prepare(path);
  const CliResult run = RunConvert(dir, {"-t", "html", "board.log", kArchive}, "timeout 60");
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectSameTree(ReadTree(dir.Path() / kArchive), archive);
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlRepublishInPlace, testing::ValuesIn(kInPlaceCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Two runs, a full disk -------------------------------------------------------------------

// A run over an archive that another run holds (locked, as each run over it holds it from its
// first write to its end) waits for that run, and writes nothing meanwhile.
TEST(HtmlRepublish, ASecondRunWaitsForTheFirst) {
  TempDir dir;
  const Tree old = ArchiveOf(dir, Board(120), kArchive);
  const Tree fresh = ArchiveOf(dir, Board(120) + Additions(), "fresh");
  const int held = ::open(dir.File(kArchive).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  std::atomic<bool> ended{false};
  CliResult run;
  std::thread second([&] {
    run = RunConvert(dir, {"-t", "html", "board.log", kArchive}, "timeout 60");
    ended = true;
  });
  // Far longer than the run takes once it may write.
  ::usleep(1000 * 1000);
  EXPECT_FALSE(ended);
  ExpectSameTree(ReadTree(dir.Path() / kArchive), old);
  ::close(held);
  second.join();
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectSameTree(ReadTree(dir.Path() / kArchive), fresh);
}

// A disk that fills while the changed files are written: the run fails, says why, and leaves
// the archive as it was, its hidden files removed.
TEST(HtmlRepublish, AFullDiskLeavesTheArchiveAsItWas) {
  TempDir dir;
  const std::string skip = WhyNoPrivateMount(dir);
  if (!skip.empty()) GTEST_SKIP() << skip;
  fs::create_directory(dir.Path() / "pub");
  const Tree old = ArchiveOf(dir, Board(120), "pub/site");
  // The archive's files fill whole pages of the file system; little room is left beside them.
  std::uintmax_t used = 0;
  for (const auto& [name, bytes] : old) used += (bytes.size() + 4095) / 4096 * 4096;
  const std::string size = std::to_string(used / 1024 + 64) + "k";
  // Every page changes.
  std::string log = Board(120);
  for (std::size_t at = log.find("thread "); at != std::string::npos; at = log.find("thread ", at + 1))
    log.replace(at, 7, "topic! ");
  WriteFile(dir.File("board.log"), log);
  const CliResult run =
      RunConvert(dir, {"-t", "html", "board.log", "pub/site"},
                 InAPrivateMountNamespace(TmpfsInPlaceOf("pub", size), PutBackFromTmpfs("pub")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ストリームへの書き込みエラー: pub/site/"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  ExpectSameTree(ReadTree(dir.Path() / "pub/site"), old);
}

}  // namespace
