#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/mapped_file.h"
#include "platform/processors.h"

namespace quorvel {

namespace {

// Opens without waiting when `wait` is false: a named pipe with no reader would block the open
// of a destination for good. Reads and writes then wait as usual.
int Open(const char* path, int flags, mode_t mode, bool wait) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | (wait ? 0 : O_NONBLOCK), mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    int status = ::fcntl(fd, F_GETFL);
    if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

int OpenWithoutWaiting(const std::string& path, int flags) {
  return Open(path.c_str(), flags, 0, false);
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

namespace {

// Files at least this large are read by several threads at once, each its own part: the
// copying and the first touch of the fresh memory are spread over the processors.
constexpr std::size_t kParallelReadSize = 16 << 20;
// Files at least this large are mapped instead.
constexpr std::size_t kMapSize = 1 << 20;
constexpr std::size_t kBytesPerReader = 8 << 20;
constexpr unsigned kMaxReaders = 8;

// Reads [offset, offset + length) of the file; false when it ends early or fails.
bool ReadPart(int fd, char* into, std::size_t offset, std::size_t length) {
  while (length > 0) {
    ssize_t got = ::pread(fd, into, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    offset += static_cast<std::size_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

bool ReadInParallel(int fd, char* into, std::size_t size) {
  unsigned readers = static_cast<unsigned>(std::min<std::size_t>(
      {kMaxReaders, UsableProcessors(), size / kBytesPerReader}));
  std::vector<char> complete(readers, 0);
  std::vector<std::thread> threads;
  auto part = [&](unsigned r) {
    std::size_t begin = size * r / readers;
    std::size_t end = size * (r + 1) / readers;
    complete[r] = ReadPart(fd, into + begin, begin, end - begin);
  };
  unsigned started = 1;  // parts given to a thread, this one's included
  try {
    for (; started < readers; ++started) threads.emplace_back(part, started);
  } catch (const std::system_error&) {
    // The parts that found no thread are read below, on this one.
  }
  part(0);
  for (unsigned r = started; r < readers; ++r) part(r);
  for (std::thread& t : threads) t.join();
  return std::all_of(complete.begin(), complete.end(), [](char c) { return c != 0; });
}

}  // namespace

bool ReadWholeFile(const std::string& path, FileBytes& bytes) {
  // A named pipe as the source is waited for, as any reader of one waits for its writer.
  int fd = Open(path.c_str(), O_RDONLY, 0, true);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  std::size_t known = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  const bool seekable = S_ISREG(info.st_mode);
  // A large file is used where the page cache holds it: no copy, and no fresh memory to clear.
  if (seekable && known >= kMapSize) {
    if (LargeBuffer mapped = MapFile(fd, known)) {
      ::close(fd);
      bytes.data = std::move(mapped);
      bytes.size = known;
      return true;
    }
  }
  std::size_t capacity = known > 0 ? known + 1 : 65536;
  LargeBuffer buffer = AllocateLarge(capacity);
  std::size_t size = 0;
  // A large file is read in parts; should it have shrunk meanwhile, it is read again in one go.
  if (seekable && known >= kParallelReadSize && ReadInParallel(fd, buffer.get(), known))
    size = known;
  // Then read to the end, whatever size the file has by now; a pipe is read as it comes.
  while (true) {
    if (size == capacity) {
      std::size_t larger = capacity * 2;
      LargeBuffer grown = AllocateLarge(larger);
      std::memcpy(grown.get(), buffer.get(), size);
      buffer = std::move(grown);
      capacity = larger;
    }
    ssize_t got = seekable ? ::pread(fd, buffer.get() + size, capacity - size,
                                     static_cast<off_t>(size))
                           : ::read(fd, buffer.get() + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  // Another program that wrote the file meanwhile (cut it, rewrote it, added to it) may have left
  // part old, part new bytes in the copy: as for a mapped file, that is no log to convert.
  struct stat after {};
  if (seekable && (::fstat(fd, &after) != 0 || after.st_size != info.st_size ||
                   after.st_mtim.tv_sec != info.st_mtim.tv_sec ||
                   after.st_mtim.tv_nsec != info.st_mtim.tv_nsec)) {
    ::close(fd);
    return false;
  }
  ::close(fd);
  bytes.data = std::move(buffer);
  bytes.size = size;
  return true;
}

bool IsExistingFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int NotAFileReason(const std::string& path) {
  struct stat info {};
  if (path.empty()) return ENOENT;
  if (::stat(path.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? EISDIR : 0;
}

bool IsSameFile(const std::string& first, const std::string& second) {
  struct stat a {}, b {};
  if (first.empty() || second.empty()) return false;
  if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) return false;
  // A folder is no file: the check that the source exists speaks for it.
  if (S_ISDIR(a.st_mode) || S_ISDIR(b.st_mode)) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::vector<std::string> SameFileKeys(const std::string& path) {
  std::vector<std::string> keys;
  if (path.empty()) return keys;
  keys.push_back("path:" + path);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0)
    keys.push_back("file:" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // "x/." and "x/.." name a folder, not an entry of their own.
  if (name.empty() || name == "." || name == "..") return keys;
  struct stat folderInfo {};
  if (::stat(folder.c_str(), &folderInfo) == 0 && S_ISDIR(folderInfo.st_mode))
    keys.push_back("entry:" + std::to_string(folderInfo.st_dev) + ":" +
                   std::to_string(folderInfo.st_ino) + "/" + name);
  return keys;
}

}  // namespace quorvel
