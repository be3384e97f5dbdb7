#include "platform/temporary_name.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quorvel {

namespace {

// The file's name in a temporary name is cut to this, so that it stays a valid name.
constexpr std::size_t kNameKept = 128;
// The random part: this many hexadecimal digits.
constexpr std::size_t kDigits = 12;
constexpr std::string_view kMark = ".quorvel-";

bool IsRandomPart(std::string_view digits) {
  if (digits.size() != kDigits) return false;
  for (char digit : digits)
    if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f'))) return false;
  return true;
}

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace

void FillRandomly(unsigned char* bytes, std::size_t size) {
  if (::getrandom(bytes, size, 0) == static_cast<ssize_t>(size)) return;
  static unsigned counter = 0;
  unsigned long long mixed = (static_cast<unsigned long long>(::getpid()) << 20) ^ ++counter;
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<unsigned char>(mixed);
    mixed >>= 8;
  }
}

std::string TemporaryName(std::string_view name) {
  unsigned char random[kDigits / 2] = {};
  FillRandomly(random, sizeof random);
  char letters[kDigits + 1];
  for (std::size_t i = 0; i < sizeof random; ++i)
    std::snprintf(letters + 2 * i, 3, "%02x", random[i]);
  std::string temporary = ".";
  temporary += name.substr(0, kNameKept);
  temporary += kMark;
  temporary += letters;
  return temporary;
}

bool IsTemporaryNameOf(std::string_view entry, std::string_view name) {
  const std::string_view kept = name.substr(0, kNameKept);
  return entry.size() == 1 + kept.size() + kMark.size() + kDigits && entry.starts_with('.') &&
         entry.substr(1, kept.size()) == kept && entry.substr(1 + kept.size(), kMark.size()) == kMark &&
         IsRandomPart(entry.substr(1 + kept.size() + kMark.size()));
}

bool IsTemporaryName(std::string_view entry) {
  const std::size_t tail = kMark.size() + kDigits;
  if (entry.size() < 2 + tail || entry.size() > 1 + kNameKept + tail || !entry.starts_with('.'))
    return false;
  return IsTemporaryNameOf(entry, entry.substr(1, entry.size() - 1 - tail));
}

bool LockedUnderItsName(int fd, int folder, const std::string& name) {
  struct stat held, named;
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named);
}

bool RemoveLeftTemporaryFile(int folder, const std::string& entry, uid_t owner) {
  struct stat listed, held;
  if (::fstatat(folder, entry.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(listed.st_mode) || (listed.st_uid != ::geteuid() && listed.st_uid != owner) ||
      listed.st_nlink != 1)
    return false;
  int fd = ::openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EACCES)
    fd = ::openat(folder, entry.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // The lock is on the file the name still names, the one that was looked at.
  const bool removed = ::fstat(fd, &held) == 0 && SameFile(held, listed) &&
                       LockedUnderItsName(fd, folder, entry) &&
                       ::unlinkat(folder, entry.c_str(), 0) == 0;
  ::close(fd);
  return removed;
}

}  // namespace quorvel
