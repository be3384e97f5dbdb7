// Large files are read where the page cache holds them; a file that another process cuts shorter
// meanwhile reads as zeros where its bytes were lost, and says so, as it says of other writes.
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "platform/file_access.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Bytes that tell their places apart: a mix-up of pages shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return bytes;
}

constexpr std::size_t kLarge = 3 << 20;  // read by mapping
constexpr std::size_t kSmall = 4000;     // read into memory

// A large file, read whole.
class MappedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(path, Pattern(kLarge));
    ASSERT_TRUE(ReadWholeFile(path, bytes));
  }

  TempDir dir;
  const std::string path = dir.File("a.log");
  FileBytes bytes;
};

TEST(MappedFileReadTest, ReadWholeFileGivesTheBytesMappedOrRead) {
  for (std::size_t size : {kSmall, kLarge, kLarge + 123}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const std::string path = dir.File("a.log");
    WriteFile(path, Pattern(size));
    FileBytes bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(std::string(bytes.data.get(), bytes.size), Pattern(size));
    EXPECT_EQ(bytes.data.get_deleter().fileMapping, size >= kLarge);
    EXPECT_FALSE(MappedFileWasCut(bytes.data.get()));
  }
}

TEST_F(MappedFileTest, WritingIntoTheMappingLeavesTheFileAsItIs) {
  ASSERT_TRUE(bytes.data.get_deleter().fileMapping);
  std::memset(bytes.data.get() + 5000, 'Z', 10000);
  EXPECT_EQ(bytes.data.get()[5000], 'Z');
  bytes.data.reset();
  EXPECT_EQ(ReadFile(path), Pattern(kLarge));
}

TEST_F(MappedFileTest, ReleasedPagesReadTheSameAgain) {
  const char* data = bytes.data.get();
  // Not on page boundaries: only the pages wholly inside go.
  ReleaseMappedPages(data + 100, data + kLarge - 100);
  EXPECT_EQ(std::string(data, bytes.size), Pattern(kLarge));
}

TEST_F(MappedFileTest, PagesGatheredFromManyReadsReadTheSameAgain) {
  const char* data = bytes.data.get();
  {
    MappedReadSpan read;
    for (std::size_t at : {std::size_t{70000}, std::size_t{5}, kLarge - 10, std::size_t{1} << 20})
      read.Add(std::string_view(data + at, 10));
    std::string elsewhere = "not in a mapping";
    read.Add(elsewhere);  // adds nothing
    read.Release();
    EXPECT_EQ(std::string(data, bytes.size), Pattern(kLarge));
    read.Add(std::string_view(data + 4096, 8192));
  }  // the rest goes as the span ends
  EXPECT_EQ(std::string(data, bytes.size), Pattern(kLarge));
}

TEST_F(MappedFileTest, BytesCutOffByAnotherProcessReadAsZeros) {
  const char* data = bytes.data.get();
  EXPECT_EQ(std::string(data, bytes.size), Pattern(kLarge));  // every page read once

  const std::size_t kept = (1 << 20) + 10;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kept)), 0);
  // The page that holds the new end keeps its bytes up to it; the pages behind it are gone.
  const std::size_t lostFrom = (kept + 4095) / 4096 * 4096;
  EXPECT_EQ(std::string(data, kept), Pattern(kLarge).substr(0, kept));
  EXPECT_FALSE(MappedFileWasCut(data));
  EXPECT_EQ(std::string(data + lostFrom, bytes.size - lostFrom),
            std::string(bytes.size - lostFrom, '\0'));
  EXPECT_TRUE(MappedFileWasCut(data));
  EXPECT_FALSE(MappedFileWasCut(nullptr));
}

TEST_F(MappedFileTest, AFileCutShorterIsToldWhereNoReadReachedTheLostPart) {
  const char* data = bytes.data.get();
  EXPECT_FALSE(MappedFileChanged(data));
  // Cut inside the first page: reading up to the end of that page faults nowhere.
  ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
  EXPECT_EQ(std::string(data + 1000, 3000), std::string(3000, '\0'));
  EXPECT_FALSE(MappedFileWasCut(data));
  EXPECT_TRUE(MappedFileChanged(data));
  EXPECT_FALSE(MappedFileChanged(nullptr));
}

// What another program may do to a mapped log, and whether the mapping counts it as a change.
struct ChangeCase {
  const char* name;
  void (*change)(const std::string& path);
  bool changed;
};

void AppendTo(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

const ChangeCase kChangeCases[] = {
    {"Untouched", [](const std::string&) {}, false},
    {"CutShorter", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 1000), 0); },
     true},
    // Same size, other bytes: the pages not read yet would show the new ones.
    {"RewrittenInPlace",
     [](const std::string& path) {
       const int fd = ::open(path.c_str(), O_WRONLY);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(::pwrite(fd, "XXXX", 4, 2 << 20), 4);
       ::close(fd);
     },
     true},
    {"AddedTo", [](const std::string& path) { AppendTo(path, "more\r\n"); }, true},
    // As a board writes its whole log again: emptied, then longer than before.
    {"EmptiedAndWrittenLonger",
     [](const std::string& path) { WriteFile(path, Pattern(kLarge + 5000)); }, true},
    // The mapping holds the file, not its name.
    {"AnotherFileRenamedIntoItsPlace",
     [](const std::string& path) {
       WriteFile(path + ".new", "other\r\n");
       ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
     },
     false},
    {"ItsPermissionsChanged",
     [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0400), 0); }, false},
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class MappedFileChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(MappedFileChange, IsToldWhenTheBytesMayHaveChanged) {
  TempDir dir;
  const std::string path = dir.File("a.log");
  WriteFile(path, Pattern(kLarge));
  // An old modification time: any write afterwards moves it, however fast it comes.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  FileBytes bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  ASSERT_TRUE(bytes.data.get_deleter().fileMapping);

  GetParam().change(path);
  if (HasFatalFailure()) return;
  EXPECT_EQ(MappedFileChanged(bytes.data.get()), GetParam().changed);
  EXPECT_EQ(MappedFileChanged(bytes.data.get() + kLarge - 1), GetParam().changed);
}

INSTANTIATE_TEST_SUITE_P(Changes, MappedFileChange, ::testing::ValuesIn(kChangeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(MappedFileTest, ABusErrorOutsideTheMappingsStillEndsTheProcess) {
  // The handler is in place: the fixture's file is mapped.
  EXPECT_EXIT(
      {
        int fd = ::open(path.c_str(), O_RDONLY);
        void* other = ::mmap(nullptr, kLarge, PROT_READ, MAP_PRIVATE, fd, 0);
        if (other == MAP_FAILED || ::ftruncate(::open(path.c_str(), O_WRONLY), 0) != 0) ::_exit(3);
        volatile char byte = static_cast<const char*>(other)[kLarge - 1];
        (void)byte;
        ::_exit(0);
      },
      // SIGBUS, or the abort of a sanitizer's report of it.
      [](int status) { return WIFSIGNALED(status); }, "");
}

}  // namespace
}  // namespace quorvel
