#include "convert/line_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "convert/errors.h"
#include "platform/file_access.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Copies each entry into a string of its own, so a list can be compared with a plain vector, NUL
// bytes included.
std::vector<std::string> Lines(const LineList& list) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
  return lines;
}

// Holds an flock on a file through an open file description of its own, as another process would.
class HeldLock {
 public:
  HeldLock(const std::string& path, int operation) {
    // The file must already exist, since nothing here creates it. flock belongs to the open file
    // description, so this lock conflicts with one taken through another open, even in the same
    // process.
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // LOCK_NB makes a conflict fail at once instead of blocking the test. Locked() reports the
    // outcome, and a test must check it, or it could pass without any lock in place.
    locked_ = fd_ >= 0 && ::flock(fd_, operation | LOCK_NB) == 0;
  }
  ~HeldLock() {
    // Closing the only descriptor also releases the lock.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice and drop the lock too early.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

// Where two big byte strings first differ, for a readable failure.
std::string FirstDifference(const std::string& a, const std::string& b) {
  // With both ends given, mismatch stops at the end of the shorter string. If one is the beginning
  // of the other, the byte reported is the shorter length.
  auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return "first difference at byte " + std::to_string(ia - a.begin()) + " of " +
         std::to_string(a.size()) + " and " + std::to_string(b.size());
}

// CR LF is one break, but LF CR is two: "a\n\rb" gives "a", an empty line and "b". In "a\r\r\nb"
// the first CR ends "a", and the second ends an empty line together with its LF. Texts with a NUL
// are given with their length, because a string built from a bare literal would stop at the NUL.
TEST(LineListTest, LoadAndSaveLineBreaks) {
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> lines;
    std::string saved;
  } cases[] = {
      {"empty file: no line, saved as 0 bytes", "", {}, ""},
      {"CR LF ends a line", "a\r\nb", {"a", "b"}, "a\r\nb\r\n"},
      {"LF ends a line", "a\nb", {"a", "b"}, "a\r\nb\r\n"},
      {"CR ends a line", "a\rb", {"a", "b"}, "a\r\nb\r\n"},
      {"LF CR ends two lines", "a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
      {"CR CR LF ends two lines", "a\r\r\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
      {"a final break adds no line", "a\r\n", {"a"}, "a\r\n"},
      {"two final breaks add one empty line", "a\r\n\r\n", {"a", ""}, "a\r\n\r\n"},
      {"a last line without a break gets one", "a", {"a"}, "a\r\n"},
      {"LF file saved with CR LF", "one\ntwo\nthree\n", {"one", "two", "three"},
       "one\r\ntwo\r\nthree\r\n"},
      {"empty lines between breaks are kept", "\n\na\r\n\rb", {"", "", "a", "", "b"},
       "\r\n\r\na\r\n\r\nb\r\n"},
      {"a break alone is one empty line", "\r\n", {""}, "\r\n"},
      {"a lone CR at the end", "a\r", {"a"}, "a\r\n"},
      {"two lone CRs", "\r\r", {"", ""}, "\r\n\r\n"},
      {"a NUL stays in its line and the text goes on", std::string("a\r\nb\0c\r\nd", 9),
       {"a", std::string("b\0c", 3), "d"}, std::string("a\r\nb\0c\r\nd\r\n", 11)},
      {"a NUL right after a break", std::string("a\r\n\0b", 5), {"a", std::string("\0b", 2)},
       std::string("a\r\n\0b\r\n", 7)},
      {"a NUL first", std::string("\0abc\r\n", 6), {std::string("\0abc", 4)},
       std::string("\0abc\r\n", 6)},
      {"a NUL alone is a line", std::string("\0", 1), {std::string("\0", 1)},
       std::string("\0\r\n", 3)},
      {"in Shift-JIS a byte-order mark is part of the first line", "\xEF\xBB\xBF" "a\r\nb",
       {"\xEF\xBB\xBF" "a", "b"}, "\xEF\xBB\xBF" "a\r\nb\r\n"},
      {"Shift-JIS and separators are bytes like any other",
       test::Sjis("表示<>ソ") + "\n\x81", {test::Sjis("表示<>ソ"), "\x81"},
       test::Sjis("表示<>ソ") + "\r\n\x81\r\n"},
      {"other control bytes stay in the line", "a\tb\x1A\x7F\r\n", {"a\tb\x1A\x7F"},
       "a\tb\x1A\x7F\r\n"},
  };
  TempDir dir;
  const std::string source = dir.File("source.log");
  const std::string destination = dir.File("destination.log");
  LineList list;
  // The same list serves the whole table, so each load has to replace what the list held before,
  // beginning with this entry.
  list.Add("left over");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(source, c.file);
    LoadLines(source, list);
    EXPECT_EQ(Lines(list), c.lines);
    SaveLines(list, destination);
    EXPECT_EQ(ReadFile(destination), c.saved);
  }
}

TEST(LineListTest, SplitLinesCutsBytesInMemoryTheSameWay) {
  TempDir dir;
  // The literal has 12 characters, and a length of 13 takes in its closing NUL as well. That gives
  // the last line two NULs, one on each side of the "e".
  WriteFile(dir.File("bytes.log"), std::string("a\r\nb\n\rc\r\rd\0e", 13));
  FileBytes bytes;
  ASSERT_TRUE(ReadWholeFile(dir.File("bytes.log"), bytes));
  EXPECT_EQ(bytes.size, 13u);
  LineList list;
  list.Add("left over");
  SplitLines(std::move(bytes), list);
  // The file ends with the string literal's own NUL: text as well.
  EXPECT_EQ(Lines(list),
            (std::vector<std::string>{"a", "b", "", "c", "", std::string("d\0e\0", 4)}));
  // Line numbers count from 0, so 5 is the sixth line.
  EXPECT_EQ(list.FirstNulLine(), std::optional<std::size_t>(5));
}

// Only a UTF-8 log has its mark taken off, and only at the very start; the list then keeps the
// mark apart from the lines. In the other code pages the same three bytes stay in the first line.
// The row with several NULs expects 2, the index of "b\0" after "a" and an empty line.
TEST(LineListTest, NulBytesAndByteOrderMarksAreFoundOnLoading) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::optional<std::size_t> none;
  const struct {
    const char* what;
    std::string file;
    CodePageId codePage;
    std::vector<std::string> lines;
    bool byteOrderMark;
    std::optional<std::size_t> firstNulLine;
  } cases[] = {
      {"no NUL, no mark", "a\r\nb", CodePageId::Utf8, {"a", "b"}, false, none},
      {"UTF-8: the mark is no part of line 1", bom + "1<>x\r\nb", CodePageId::Utf8,
       {"1<>x", "b"}, true, none},
      {"UTF-8: the mark before an empty first line", bom + "\r\nb", CodePageId::Utf8, {"", "b"},
       true, none},
      {"UTF-8: a mark alone leaves no line", bom, CodePageId::Utf8, {}, true, none},
      {"UTF-8: a mark after the start is text", "a" + bom, CodePageId::Utf8, {"a" + bom}, false,
       none},
      {"UTF-8: half a mark is text", "\xEF\xBB" "a", CodePageId::Utf8, {"\xEF\xBB" "a"}, false,
       none},
      {"Shift-JIS: the mark is text", bom + "a", CodePageId::Cp932, {bom + "a"}, false, none},
      {"EUC-JP: the mark is text", bom + "a", CodePageId::EucJp, {bom + "a"}, false, none},
      {"a NUL in line 1", std::string("a\0b\r\nc", 6), CodePageId::Cp932,
       {std::string("a\0b", 3), "c"}, false, 0},
      {"the first of several NULs names its line", std::string("a\r\n\r\nb\0\r\n\0", 10),
       CodePageId::Cp932, {"a", "", std::string("b\0", 2), std::string("\0", 1)}, false, 2},
      {"a NUL at the very end", std::string("a\nb\nc\0", 6), CodePageId::Cp932,
       {"a", "b", std::string("c\0", 2)}, false, 2},
      {"a NUL behind the mark of a UTF-8 log", bom + std::string("\0", 1), CodePageId::Utf8,
       {std::string("\0", 1)}, true, 0},
  };
  TempDir dir;
  LineList list;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.File("source.log"), c.file);
    LoadLines(dir.File("source.log"), list, c.codePage);
    EXPECT_EQ(Lines(list), c.lines);
    EXPECT_EQ(std::string(list.ByteOrderMark()), c.byteOrderMark ? bom : "");
    EXPECT_EQ(list.FirstNulLine(), c.firstNulLine);
  }
  // Cleared with the list.
  list.Clear();
  EXPECT_TRUE(list.ByteOrderMark().empty());
  EXPECT_FALSE(list.FirstNulLine().has_value());
}

// An entry is written as it stands and gets one CR LF at its end, so a break inside it is neither
// cut nor doubled. The first entry therefore gives two lines in the file.
TEST(LineListTest, EntriesWithTheirOwnBreaksAreSavedUnchanged) {
  TempDir dir;
  LineList list;
  list.Add("From: a\r\nSubject: b");
  list.Add("");
  list.Add(".");
  // Replaces the empty entry at index 1 and does not insert a new one, so three entries are saved.
  list.Put(1, "body");
  SaveLines(list, dir.File("out.txt"));
  EXPECT_EQ(ReadFile(dir.File("out.txt")), "From: a\r\nSubject: b\r\nbody\r\n.\r\n");
}

TEST(LineListTest, LongLinesSurviveByteForByte) {
  // Lines shorter and longer than the piece the output is written in, and around its size.
  const std::size_t mib = 1 << 20;
  // A line of mib - 2 bytes fills exactly 1 MiB together with its CR LF; its neighbours end just
  // before or just after such an edge.
  const std::size_t lengths[] = {1,       mib - 3, mib - 2, 7,       mib - 1, mib,
                                 0,       mib + 1, 5 * mib, 3,       2 * mib, mib - 2};
  std::string file;
  std::size_t seed = 0;
  for (std::size_t length : lengths) {
    // The bytes run from '!' to 'z', 90 in all, so none of them is a break. The count goes on from
    // line to line, and 90 does not divide 1 MiB, so a piece written twice or in the wrong place
    // shows up as a difference.
    for (std::size_t i = 0; i < length; ++i) file += static_cast<char>('!' + (seed++ % 90));
    file += "\r\n";
  }
  TempDir dir;
  WriteFile(dir.File("long.log"), file);
  LineList list;
  LoadLines(dir.File("long.log"), list);
  ASSERT_EQ(list.Count(), std::size(lengths));
  for (std::size_t i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].size(), lengths[i]);
  }
  SaveLines(list, dir.File("saved.log"));
  const std::string saved = ReadFile(dir.File("saved.log"));
  EXPECT_EQ(saved.size(), file.size());
  // Compared as a condition, because EXPECT_EQ would print megabytes on failure. The message is
  // built only if the check fails.
  EXPECT_TRUE(saved == file) << FirstDifference(saved, file);
}

// Whatever stops the opening, the list must come out as it went in, so it may not be emptied
// before the file is open. An exception of another type would leave the try block uncaught and
// fail the test too.
TEST(LineListTest, OpenErrorLeavesTheListAsItWas) {
  TempDir dir;
  const std::string locked = dir.File("locked.log");
  WriteFile(locked, "new\r\n");
  HeldLock writer(locked, LOCK_EX);
  ASSERT_TRUE(writer.Locked());
  std::filesystem::create_directory(dir.Path() / "folder");
  // The path treats a plain file as a folder, which the system refuses in another way than a
  // missing name.
  const std::string inFile = dir.File("locked.log") + "/x.log";
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing file", dir.File("missing.log")},
      {"missing file with a Japanese name", dir.File("無い.log")},
      {"a folder", dir.File("folder")},
      {"a file held locked for writing", locked},
      {"a path through a file", inFile},
      {"empty path", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LineList list;
    list.Add("kept");
    list.Add("");
    try {
      LoadLines(c.path, list);
      ADD_FAILURE() << "no error";
    } catch (const FileOpenError& e) {
      EXPECT_EQ(std::string(e.what()), "ファイル " + c.path + " は開けません");
    }
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"kept", ""}));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.log"))) << "a load creates no file";
}

// A shared lock is let through here, while the exclusive one in the test above stops a load.
TEST(LineListTest, OtherReadersDoNotStopALoad) {
  TempDir dir;
  const std::string path = dir.File("shared.log");
  WriteFile(path, "a\r\nb\r\n");
  HeldLock reader(path, LOCK_SH);
  ASSERT_TRUE(reader.Locked());
  LineList list;
  LoadLines(path, list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b"}));
}

// A save is stricter than a load: here a reader's shared lock is already enough to refuse it. The
// held files must keep their content, so the lock has to be checked before the file is emptied.
TEST(LineListTest, CreateErrorWritesNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "folder");
  const std::string writerHeld = dir.File("writer.log");
  const std::string readerHeld = dir.File("reader.log");
  const std::string original = "original\r\ncontent\r\n";
  WriteFile(writerHeld, original);
  WriteFile(readerHeld, original);
  HeldLock writer(writerHeld, LOCK_EX);
  HeldLock reader(readerHeld, LOCK_SH);
  ASSERT_TRUE(writer.Locked());
  ASSERT_TRUE(reader.Locked());
  WriteFile(dir.File("plain"), "x");
  const struct {
    const char* what;
    std::string path;
    // Points to the text in original, which outlives the table; null means that there is no file
    // to read back.
    const std::string* content;  // what the file must still hold, if it exists
  } cases[] = {
      {"a path in a missing folder", dir.File("missing") + "/out.log", nullptr},
      {"a folder", dir.File("folder"), nullptr},
      {"a file held locked for writing", writerHeld, &original},
      {"a file held open by a reader", readerHeld, &original},
      {"a path through a file", dir.File("plain") + "/out.log", nullptr},
      {"empty path", "", nullptr},
  };
  LineList list;
  list.Add("replacement");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      SaveLines(list, c.path);
      ADD_FAILURE() << "no error";
    } catch (const FileCreateError& e) {
      EXPECT_EQ(std::string(e.what()), "ファイル " + c.path + " を作成できません");
    }
    if (c.content) {
      EXPECT_EQ(ReadFile(c.path), *c.content) << "not emptied, not written";
    }
  }
  // A refused save neither creates the missing folder nor leaves anything behind in the existing
  // one.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "missing"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "folder"));
}

TEST(LineListTest, ReadOnlyFileCannotBeCreated) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  TempDir dir;
  const std::string path = dir.File("read-only.log");
  WriteFile(path, "keep\r\n");
  // The folder itself stays writable, so only the file's own mode can make the save fail.
  std::filesystem::permissions(path, std::filesystem::perms(0444));
  LineList list;
  list.Add("x");
  try {
    SaveLines(list, path);
    ADD_FAILURE() << "no error";
  } catch (const FileCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "ファイル " + path + " を作成できません");
  }
  EXPECT_EQ(ReadFile(path), "keep\r\n");
}

// /dev/full can be opened, but writing to it fails with ENOSPC. This reaches the write error
// rather than the create error.
TEST(LineListTest, FullDeviceGivesWriteError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  LineList list;
  list.Add("a");
  try {
    SaveLines(list, "/dev/full");
    ADD_FAILURE() << "no error";
  } catch (const StreamWriteError& e) {
    EXPECT_EQ(std::string(e.what()),
              std::string("ストリームへの書き込みエラー: /dev/full: ") + std::strerror(ENOSPC));
  }
}

// Limits the size of files this process may write, as a full disk would, and lifts the limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, write fails with EFBIG instead, and the code under test can report it.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    limit.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { Lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Active() const { return active_; }
  // May be called more than once: the first call puts limit and handler back and resets both
  // markers, so the destructor then does nothing.
  void Lift() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    if (oldHandler_ != SIG_ERR) std::signal(SIGXFSZ, oldHandler_);
    active_ = false;
    oldHandler_ = SIG_ERR;
  }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = SIG_ERR;
  bool active_ = false;
};

// A file-size limit (or a full disk) stops the save: the earlier file stays whole, no part of
// the new one is left, and the message names the file and the system's reason.
TEST(LineListTest, ShortWriteKeepsThePreviousFile) {
  const struct {
    const char* what;
    const char* earlier;  // nullptr: no file there before
  } cases[] = {
      {"an earlier file", "earlier\r\ncontent\r\n"},
      {"no earlier file", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("short.log");
    if (c.earlier) WriteFile(path, c.earlier);
    LineList list;
    // This line alone has 16 bytes, more than the limit of 10 set below, so the save cannot be
    // completed.
    list.Add("0123456789abcdef");
    list.Add("second line");
    bool failed = false;
    std::string message;
    {
      // The limit holds for the whole process, so it has its own block and is gone before the
      // checks read files and before the next case writes its earlier one.
      FileSizeLimit limit(10);
      if (!limit.Active()) GTEST_SKIP() << "cannot limit file sizes";
      try {
        SaveLines(list, path);
      } catch (const StreamWriteError& e) {
        failed = true;
        message = e.what();
      }
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(message, "ストリームへの書き込みエラー: " + path + ": " + std::strerror(EFBIG));
    if (c.earlier) {
      EXPECT_EQ(ReadFile(path), c.earlier);
    }
    // Any helper file made during the save would show up here, so the folder must list the earlier
    // file alone, or nothing.
    EXPECT_EQ(test::FolderEntries(dir.Path()),
              c.earlier ? std::vector<std::string>{"short.log"} : std::vector<std::string>{});
  }
}

// Links are followed: what counts is the target, which must be a file. A link to a folder and a
// link to nothing both give false.
TEST(FileAccessTest, IsExistingFile) {
  TempDir dir;
  WriteFile(dir.File("file.log"), "x");
  WriteFile(dir.File("empty.log"), "");
  std::filesystem::create_directory(dir.Path() / "folder");
  std::filesystem::create_symlink(dir.File("file.log"), dir.Path() / "link-to-file");
  std::filesystem::create_symlink(dir.File("folder"), dir.Path() / "link-to-folder");
  std::filesystem::create_symlink(dir.File("gone.log"), dir.Path() / "dangling");
  const struct {
    const char* what;
    std::string path;
    bool exists;
  } cases[] = {
      {"a file", dir.File("file.log"), true},
      {"an empty file", dir.File("empty.log"), true},
      {"a symbolic link to a file", dir.File("link-to-file"), true},
      {"a folder", dir.File("folder"), false},
      {"a symbolic link to a folder", dir.File("link-to-folder"), false},
      {"a dangling symbolic link", dir.File("dangling"), false},
      {"a missing file", dir.File("missing.log"), false},
      {"an empty path", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsExistingFile(c.path), c.exists);
  }
}

// Identity is decided by the file reached, not by spelling or content. Two missing paths are not
// the same file even when the texts are equal, so a caller cannot take true to mean merely that
// the strings match.
TEST(FileAccessTest, IsSameFile) {
  TempDir dir;
  const std::string file = dir.File("file.log");
  WriteFile(file, "same content");
  WriteFile(dir.File("copy.log"), "same content");
  std::filesystem::create_hard_link(file, dir.Path() / "hard.log");
  std::filesystem::create_symlink(file, dir.Path() / "soft.log");
  // The folder must exist, or the path "sub/../file.log" would not resolve.
  std::filesystem::create_directory(dir.Path() / "sub");
  const struct {
    const char* what;
    std::string first;
    std::string second;
    bool same;
  } cases[] = {
      {"the same path", file, file, true},
      {"a hard link", file, dir.File("hard.log"), true},
      {"a symbolic link", dir.File("soft.log"), file, true},
      {"another spelling of the path", dir.File("sub") + "/../file.log", file, true},
      {"a different file with the same content", file, dir.File("copy.log"), false},
      {"the second missing", file, dir.File("missing.log"), false},
      {"the first missing", dir.File("missing.log"), file, false},
      {"both missing, same path", dir.File("missing.log"), dir.File("missing.log"), false},
      {"an empty path", "", file, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsSameFile(c.first, c.second), c.same);
  }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Loading cut the plain way: byte by byte from the start.
std::vector<std::string> CutByteByByte(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // A break at the very end leaves pos at the size of the text, so no empty line is added after
  // it.
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end;
    // Taking an optional CR and then an optional LF makes CR LF one break. For LF CR, only the LF
    // is taken here; the CR ends an empty line in the next round.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

TEST(LineListTest, LargeTextsCutInPartsGiveTheSameLines) {
  // Over the size from which several threads cut the text, with every kind of break, runs of
  // breaks and long lines, so that the parts begin in all sorts of places.
  const std::string_view breaks[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n", "\r\n\r\n", ""};
  // The fixed seed gives the same sequence of numbers on each run.
  std::uint64_t state = 7;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33);
  };
  for (int round = 0; round < 3; ++round) {
    std::string text;
    // Each round aims at a different size, from 9 MiB upwards, so the places where the text is
    // divided move from round to round.
    while (text.size() < (9u << 20) + static_cast<std::size_t>(round) * 777777) {
      text.append(next() % 50 == 0 ? 20000 : next() % 300, static_cast<char>('a' + next() % 26));
      // The last choice is empty, so some runs join into longer lines of mixed letters.
      text += breaks[next() % std::size(breaks)];
    }
    // A NUL near the end, in a part other than the first: its line is still found.
    if (round == 2) text += std::string("x\0tail\r\nmore\0", 13);
    LineList lines = test::LinesOf(text);
    std::vector<std::string> loaded(lines.Entries().begin(), lines.Entries().end());
    const std::vector<std::string> expected = CutByteByByte(text);
    EXPECT_EQ(loaded, expected) << "round " << round;
    // The expected line is found in the plain cutter's result. In the first two rounds no NUL was
    // added, so both sides must be empty.
    std::optional<std::size_t> nulLine;
    for (std::size_t i = 0; i < expected.size() && !nulLine; ++i)
      if (expected[i].find('\0') != std::string::npos) nulLine = i;
    EXPECT_EQ(lines.FirstNulLine(), nulLine) << "round " << round;
    // Makes sure that the last round really had a NUL to find; otherwise two empty answers would
    // agree.
    if (round == 2) {
      EXPECT_TRUE(nulLine.has_value());
    }
  }
}

TEST(LineListTest, LargeFilesWithLongLinesAndOneKindOfBreakGiveTheSameLines) {
  // Loaded from a file large enough to be mapped; lines longer than one search for a break looks
  // at, logs with only LF or only CR, and a NUL far from the start.
  const struct {
    const char* what;
    std::string_view brk;
    std::size_t longLine;
  } cases[] = {
      {"only LF", "\n", 70000},
      {"only CR", "\r", 70000},
      {"CR LF, lines of exactly the window", "\r\n", 65536},
      {"LF, lines far longer than the window", "\n", 300000},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (std::size_t i = 0; text.size() < (3u << 20); ++i) {
      text.append(i % 7 == 0 ? c.longLine : 100 + i % 50, static_cast<char>('a' + i % 26));
      text += c.brk;
    }
    text.insert(text.size() - 1000, std::string("\0", 1));
    WriteFile(dir.File("big.log"), text);
    LineList lines;
    LoadLines(dir.File("big.log"), lines);
    const std::vector<std::string> expected = CutByteByByte(text);
    EXPECT_EQ(std::vector<std::string>(lines.Entries().begin(), lines.Entries().end()), expected);
    EXPECT_EQ(lines.FirstNulLine(), std::optional<std::size_t>(expected.size() - 1));
  }
}

}  // namespace
}  // namespace quorvel
