// A file written whole or not at all, seen from beside it.
#include "platform/replacing_file.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

// The file's flushes on the way, as this program sees them: counted, and made to fail as a disk
// that lost a write, or to take a while, when a test asks for it.
namespace {
std::atomic<int> dataSyncsBegun{0};
std::atomic<bool> dataSyncsFail{false};
std::atomic<bool> dataSyncsSlow{false};
}  // namespace

extern "C" int fdatasync(int fd) {
  ++dataSyncsBegun;
  if (dataSyncsSlow) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (dataSyncsFail) {
    errno = EIO;
    return -1;
  }
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  return real(fd);
}

namespace quorvel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::vector<std::string> Entries(const TempDir& dir) { return test::FolderEntries(dir.Path()); }

// What the commit's last check says, when it is asked.
enum class LastCheck { None, Yes, No };

TEST(ReplacingFileTest, UntilTheCommitTheDestinationIsAsItWas) {
  const struct {
    const char* what;
    const char* previous;  // nullptr: no file there before
    bool commit;
    std::vector<std::string> entries;  // afterwards
    const char* content;               // of out.txt afterwards, when it is there
    LastCheck check = LastCheck::None;
  } cases[] = {
      {"abandoned, with a previous file", "previous\n", false, {"out.txt"}, "previous\n"},
      {"abandoned, with no previous file", nullptr, false, {}, nullptr},
      {"committed over a previous file", "previous\n", true, {"out.txt"}, "new text"},
      {"committed as a new file", nullptr, true, {"out.txt"}, "new text"},
      {"committed, the last check agreeing", "previous\n", true, {"out.txt"}, "new text",
       LastCheck::Yes},
      {"refused by the last check, with a previous file", "previous\n", true, {"out.txt"},
       "previous\n", LastCheck::No},
      {"refused by the last check, with no previous file", nullptr, true, {}, nullptr,
       LastCheck::No},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("out.txt");
    if (c.previous) WriteFile(path, c.previous);
    {
      ReplacingFile file;
      ASSERT_TRUE(file.Create(path));
      ASSERT_TRUE(file.Write("new "));
      ASSERT_TRUE(file.Write("text"));
      // Written, not yet in place: no name has changed.
      EXPECT_EQ(Entries(dir), c.previous ? std::vector<std::string>{"out.txt"}
                                         : std::vector<std::string>{});
      if (c.previous) {
        EXPECT_EQ(ReadFile(path), c.previous);
      }
      if (c.commit && c.check == LastCheck::None) {
        EXPECT_TRUE(file.Commit());
      } else if (c.commit) {
        // Asked once, with the file stored and the names as they were.
        int asked = 0;
        EXPECT_EQ(file.Commit([&] {
          ++asked;
          EXPECT_EQ(Entries(dir), c.previous ? std::vector<std::string>{"out.txt"}
                                             : std::vector<std::string>{});
          return c.check == LastCheck::Yes;
        }),
                  c.check == LastCheck::Yes);
        EXPECT_EQ(asked, 1);
        if (c.check == LastCheck::No) {
          EXPECT_EQ(file.Error(), ECANCELED);
        }
      }
    }
    EXPECT_EQ(Entries(dir), c.entries);
    if (c.content) {
      EXPECT_EQ(ReadFile(path), c.content);
    }
  }
}

// A file of many megabytes, whose writeback starts while it is written, and one written again
// with the same object: each ends up with exactly its bytes.
TEST(ReplacingFileTest, ALargeFileWrittenInPiecesHasAllItsBytes) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  std::string expected;
  ReplacingFile file;
  for (std::size_t size : {std::size_t{21} << 20, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(file.Create(path));
    expected.clear();
    for (std::size_t k = 0; expected.size() < size; ++k) {
      std::string piece(300000 + k % 7 * 1000, static_cast<char>('a' + k % 26));
      ASSERT_TRUE(file.Write(piece));
      expected += piece;
    }
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(ReadFile(path) == expected) << "the bytes differ";
  }
}

// Waits until the file's flushes on the way have begun `count` times in all.
bool DataSyncsBegin(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (dataSyncsBegun < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A flush on the way that fails fails the commit, though the last flush succeeds: the system
// reports a lost write to one flush only. The previous file stays.
TEST(ReplacingFileTest, AFlushOnTheWayThatFailsFailsTheCommit) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  WriteFile(path, "previous\n");
  ReplacingFile file;
  ASSERT_TRUE(file.Create(path));
  dataSyncsFail = true;
  const int before = dataSyncsBegun;
  const std::string piece(1 << 20, 'x');
  for (int k = 0; k < 20; ++k) ASSERT_TRUE(file.Write(piece));
  ASSERT_TRUE(DataSyncsBegin(before + 1));
  EXPECT_FALSE(file.Commit());
  dataSyncsFail = false;
  EXPECT_EQ(file.Error(), EIO);
  EXPECT_EQ(ReadFile(path), "previous\n");
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.txt"});
}

// Abandoned while a flush is under way, the new file goes and the previous one stays; the same
// object then writes the next file whole.
TEST(ReplacingFileTest, AbandonedWhileAFlushIsUnderWay) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  WriteFile(path, "previous\n");
  ReplacingFile file;
  ASSERT_TRUE(file.Create(path));
  dataSyncsSlow = true;
  const int before = dataSyncsBegun;
  const std::string piece(1 << 20, 'x');
  for (int k = 0; k < 9; ++k) ASSERT_TRUE(file.Write(piece));
  ASSERT_TRUE(DataSyncsBegin(before + 1));
  file.Abandon();
  dataSyncsSlow = false;
  EXPECT_EQ(ReadFile(path), "previous\n");
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.txt"});

  ASSERT_TRUE(file.Create(path));
  for (int k = 0; k < 9; ++k) ASSERT_TRUE(file.Write(piece));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(std::filesystem::file_size(path), std::uintmax_t{9} << 20);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.txt"});
}

// A file that another program put at the name while this one wrote is not replaced.
TEST(ReplacingFileTest, ANameTakenMeanwhileIsLeftToItsFile) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  ReplacingFile file;
  ASSERT_TRUE(file.Create(path));
  ASSERT_TRUE(file.Write("mine"));
  WriteFile(path, "theirs");
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.Error(), EEXIST);
  EXPECT_EQ(ReadFile(path), "theirs");
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.txt"});
}

TEST(ReplacingFileTest, ADeviceIsWrittenAsItIs) {
  ReplacingFile file;
  ASSERT_TRUE(file.Create("/dev/null"));
  EXPECT_TRUE(file.Write("gone"));
  EXPECT_TRUE(file.Commit());
}

// A pipe named through the links of /proc/self/fd, as /dev/stdout names one: the link's text
// names no path ("pipe:[…]"), but the system opens what it stands for.
TEST(ReplacingFileTest, APipeBehindALinkIsWrittenAsItIs) {
  const char* folders[] = {"/proc/self/fd/", "/dev/fd/"};
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ReplacingFile file;
    EXPECT_TRUE(file.Create(folder + std::to_string(ends[1])));
    EXPECT_TRUE(file.Write("through"));
    EXPECT_TRUE(file.Commit());
    ::close(ends[1]);
    char got[16] = {};
    EXPECT_EQ(::read(ends[0], got, sizeof got - 1), 7);
    EXPECT_STREQ(got, "through");
    ::close(ends[0]);
  }
}

TEST(ReplacingFileTest, PathsThatNameNoFileToReplace) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "folder");
  std::filesystem::create_symlink("loop-b", dir.Path() / "loop-a");
  std::filesystem::create_symlink("loop-a", dir.Path() / "loop-b");
  const struct {
    const char* what;
    std::string path;
    int error;
  } cases[] = {
      {"a folder", dir.File("folder"), EISDIR},
      {"a folder named with a slash", dir.File("folder") + "/", EISDIR},
      {"a loop of links", dir.File("loop-a"), ELOOP},
      {"a missing folder", dir.File("missing/out.txt"), ENOENT},
      {"no name", "", EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReplacingFile file;
    EXPECT_FALSE(file.Create(c.path));
    EXPECT_EQ(file.Error(), c.error);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "folder"));
  EXPECT_EQ(Entries(dir).size(), 3u);
}

}  // namespace
}  // namespace quorvel
