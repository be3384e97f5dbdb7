#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/file_access.h"
#include "platform/folder_handle.h"
#include "platform/temporary_name.h"

namespace quorvel {

namespace {

// As the kernel counts them: more links than this on the way is a loop.
constexpr int kMaxLinksFollowed = 40;
// New temporary names tried before the new file counts as impossible to create.
constexpr int kTemporaryNameTries = 100;

// The path of the file that `path` leads to when every symbolic link in its last part is
// followed; a relative link is read from the link's own folder. A path that names nothing is
// the answer as it is. False (with errno) on a loop or a link that cannot be read.
bool FollowLinks(std::string& path) {
  for (int followed = 0;; ++followed) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    if (followed == kMaxLinksFollowed) {
      errno = ELOOP;
      return false;
    }
    char target[PATH_MAX];
    ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) == sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string next(target, static_cast<std::size_t>(length));
    std::size_t slash = path.rfind('/');
    if (!next.starts_with('/') && slash != std::string::npos)
      next = path.substr(0, slash + 1) + next;
    path = std::move(next);
  }
}

// Removes the hidden files that killed runs into the same destination left in `folder` (see
// RemoveLeftTemporaryFile).
void RemoveLeftTemporaryFiles(int folder, const std::string& name, uid_t owner) {
  for (const FolderEntry& entry : EntriesOf(folder))
    if (entry.kind != EntryKind::Folder && IsTemporaryNameOf(entry.name, name))
      RemoveLeftTemporaryFile(folder, entry.name, owner);
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ReplacingFile::~ReplacingFile() { Abandon(); }

bool ReplacingFile::Fail(int error) {
  error_ = error != 0 ? error : EIO;
  return false;
}

bool ReplacingFile::Create(const std::string& path) {
  Abandon();
  error_ = 0;
  written_ = syncAskedAt_ = 0;

  // Opened for writing, though it is never written when it is replaced: that is the check that
  // this user may write it, and the description that holds the lock. Not waiting: a named pipe
  // with no reader would block for good. Opened by the path as given, so that the system
  // follows the links: /dev/stdout leads to a pipe through a link that names no path.
  const int fd = OpenWithoutWaiting(path, O_WRONLY | O_NOCTTY);
  if (fd < 0 && errno != ENOENT) return Fail(errno);
  struct stat previous {};
  if (fd >= 0) {
    destination_ = fd;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &previous) != 0) {
      int error = errno;
      Abandon();
      return Fail(error);
    }
    if (!S_ISREG(previous.st_mode)) {
      direct_ = true;
      return true;
    }
    replaces_ = true;
  }

  // A file to be made or replaced: the folder it is in, once the links are followed.
  std::string target = path;
  if (!FollowLinks(target)) {
    int error = errno;
    Abandon();
    return Fail(error);
  }
  std::size_t slash = target.rfind('/');
  name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string folder = slash == std::string::npos ? "."
                       : slash == 0                 ? "/"
                                                    : target.substr(0, slash);
  if (name_.empty() || name_ == "." || name_ == "..") {
    Abandon();
    return Fail(EISDIR);
  }
  folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    int error = errno;
    Abandon();
    return Fail(error);
  }

  RemoveLeftTemporaryFiles(folder_, name_, replaces_ ? previous.st_uid : ::geteuid());
  // The umask applies to the mode given here; a replaced file's own mode is set below.
  const mode_t mode = replaces_ ? (previous.st_mode & 07777) : 0666;
  file_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  // Locked as the destination is, for when it has a name before the run ends.
  if (file_ >= 0) ::flock(file_, LOCK_EX | LOCK_NB);
  // Without O_TMPFILE in this file system, a named file takes its place, locked at once.
  if (file_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    errno = EEXIST;
    for (int tries = 0; file_ < 0 && tries < kTemporaryNameTries; ++tries) {
      tempName_ = TemporaryName(name_);
      const int named = ::openat(folder_, tempName_.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (named < 0 && errno != EEXIST) break;
      if (named < 0) continue;
      if (LockedUnderItsName(named, folder_, tempName_)) {
        file_ = named;
      } else {
        // Taken by another run's removal of what killed runs left, which removes it.
        ::close(named);
        errno = EEXIST;
      }
    }
    if (file_ < 0) tempName_.clear();
  }
  if (file_ < 0) {
    int error = errno;
    Abandon();
    return Fail(error);
  }
  if (replaces_) {
    // The owner first: a change of owner clears the set-user and set-group bits. Someone
    // else's file keeps at least its group where this user belongs to it.
    if (previous.st_uid != ::geteuid() || previous.st_gid != ::getegid()) {
      if (::fchown(file_, previous.st_uid, previous.st_gid) != 0)
        (void)::fchown(file_, static_cast<uid_t>(-1), previous.st_gid);
    }
    (void)::fchmod(file_, previous.st_mode & 07777);
  }
  return true;
}

bool ReplacingFile::Write(std::string_view bytes) {
  int fd = direct_ ? destination_ : file_;
  if (fd < 0) return Fail(EBADF);
  if (const int error = WriteAll(fd, bytes); error != 0) return Fail(error);
  if (direct_) return true;
  // Every few megabytes another thread stores what is written so far, while the writer goes
  // on: the flush before the commit then has little left to do. It still waits for all of it.
  written_ += bytes.size();
  if (written_ - syncAskedAt_ >= kSyncStep) {
    sync_.Request(fd);
    syncAskedAt_ = written_;
  }
  return true;
}

bool ReplacingFile::PutInPlace(const std::function<bool()>& lastCheck) {
  // A flush on the way that failed fails the commit, though the last one may succeed: the
  // system reports a lost write to one flush only.
  if (const int error = sync_.Stop(); error != 0) return Fail(error);
  if (::fsync(file_) != 0) return Fail(errno);
  if (lastCheck && !lastCheck()) return Fail(ECANCELED);
  if (tempName_.empty()) {
    // The file has no name yet. A new destination gets it directly, which fails should a file
    // of that name have come meanwhile; a previous file is replaced from a temporary name.
    std::string linkName = replaces_ ? TemporaryName(name_) : name_;
    const std::string self = "/proc/self/fd/" + std::to_string(file_);
    while (true) {
      int result = ::linkat(AT_FDCWD, self.c_str(), folder_, linkName.c_str(), AT_SYMLINK_FOLLOW);
      if (result != 0 && errno == ENOENT)  // no /proc: the right to do it directly may be given
        result = ::linkat(file_, "", folder_, linkName.c_str(), AT_EMPTY_PATH);
      if (result == 0) break;
      if (errno != EEXIST || !replaces_) return Fail(errno);
      linkName = TemporaryName(name_);
    }
    if (!replaces_) return true;
    tempName_ = linkName;
  }
  if (replaces_) {
    if (::renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0) return Fail(errno);
  } else if (::renameat2(folder_, tempName_.c_str(), folder_, name_.c_str(), RENAME_NOREPLACE) !=
             0) {
    if (errno != EINVAL) return Fail(errno);
    // A file system that cannot refuse to replace: the name was free when the run began.
    if (::renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0) return Fail(errno);
  }
  tempName_.clear();
  return true;
}

bool ReplacingFile::Commit(const std::function<bool()>& lastCheck) {
  if (direct_) {
    int result = ::close(destination_);
    destination_ = -1;
    direct_ = false;
    if (result != 0 && errno != EINTR) return Fail(errno);
    if (lastCheck && !lastCheck()) return Fail(ECANCELED);
    return true;
  }
  if (file_ < 0) return Fail(EBADF);
  if (!PutInPlace(lastCheck)) {
    int error = error_;
    Abandon();
    return Fail(error);
  }
  tempName_.clear();
  // The new name is kept on disk only once the folder is.
  bool stored = ::fsync(folder_) == 0 || errno == EINVAL;
  int error = errno;
  Abandon();
  return stored || Fail(error);
}

void ReplacingFile::Abandon() {
  sync_.Stop();  // before the file it flushes is closed
  CloseIfOpen(file_);
  if (!tempName_.empty() && folder_ >= 0) ::unlinkat(folder_, tempName_.c_str(), 0);
  tempName_.clear();
  CloseIfOpen(folder_);
  CloseIfOpen(destination_);
  replaces_ = false;
  direct_ = false;
}

}  // namespace quorvel
