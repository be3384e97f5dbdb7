#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quorvel {

namespace {

FileIdentity IdentityIn(const struct stat& info) { return {info.st_dev, info.st_ino}; }

int OpenAt(int folder, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string Below(const std::string& where, std::string_view name) {
  return where.empty() ? std::string(name) : where + "/" + std::string(name);
}

Removal StoppedAt(std::string where) { return {Removal::Stopped, std::move(where)}; }

bool Stopping(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

Removal EmptyBelow(const FolderHandle& folder, const std::string& where,
                   const std::function<bool(std::string_view)>& kept, std::atomic<bool>* stop);

// The listed entry `entry` of `folder`, at `where` from the removal's start.
Removal RemoveListed(const FolderHandle& folder, const FolderEntry& entry, const std::string& where,
                     std::atomic<bool>* stop) {
  if (entry.kind != EntryKind::Folder) {
    if (::unlinkat(folder.Descriptor(), entry.name.c_str(), 0) == 0 || errno == ENOENT) return {};
    if (errno != EISDIR) return {Removal::PartStays, {}};
    // Listed as a file, a folder now: something was put in its place.
    if (entry.kind == EntryKind::Other) return StoppedAt(where);
  }
  FolderHandle inner = folder.OpenFolder(entry.name);
  if (!inner.IsOpen()) {
    if (errno == ENOENT) return {};
    // A folder a moment ago, a link or a file now.
    if (errno == ELOOP || errno == ENOTDIR) return StoppedAt(where);
    return {Removal::PartStays, {}};
  }
  // Another file system mounted here is not ours to empty; the folders that lead to it stay.
  if (inner.Identity().device != folder.Identity().device) return {Removal::PartStays, {}};
  Removal removal = EmptyBelow(inner, where, nullptr, stop);
  if (removal.end != Removal::Whole) return removal;
  removal = RemoveEmptiedFolder(folder, entry.name, inner);
  if (removal.end == Removal::Stopped) removal.where = where;
  return removal;
}

Removal EmptyBelow(const FolderHandle& folder, const std::string& where,
                   const std::function<bool(std::string_view)>& kept, std::atomic<bool>* stop) {
  Removal removal;
  for (const FolderEntry& entry : folder.Entries()) {
    if (removal.end == Removal::Stopped || Stopping(stop)) break;
    if (kept && kept(entry.name)) continue;
    removal.Add(RemoveListed(folder, entry, Below(where, entry.name), stop));
  }
  // Removals side by side stop as well.
  if (removal.end == Removal::Stopped && stop != nullptr) stop->store(true);
  return removal;
}

}  // namespace

std::vector<FolderEntry> EntriesOf(int folderFd) {
  std::vector<FolderEntry> entries;
  // A description of its own: the listing's position is not shared with the holder's.
  const int own = OpenAt(folderFd, ".", O_RDONLY | O_DIRECTORY);
  if (own < 0) return entries;
  DIR* folder = ::fdopendir(own);
  if (folder == nullptr) {
    ::close(own);
    return entries;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    const EntryKind kind = entry->d_type == DT_DIR       ? EntryKind::Folder
                           : entry->d_type == DT_UNKNOWN ? EntryKind::Unknown
                                                         : EntryKind::Other;
    entries.push_back({std::string(name), kind});
  }
  ::closedir(folder);
  return entries;
}

FolderHandle::FolderHandle(int fd) : fd_(fd) {
  struct stat info;
  if (fd_ >= 0 && ::fstat(fd_, &info) == 0) {
    identity_ = IdentityIn(info);
  } else {
    Close();
  }
}

FolderHandle::~FolderHandle() { Close(); }

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), identity_(other.identity_) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    identity_ = other.identity_;
  }
  return *this;
}

void FolderHandle::Close() {
  if (fd_ >= 0) {
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = -1;
}

FolderHandle FolderHandle::Open(const std::string& path) {
  int fd = OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY);
  // A folder this user may enter and write but not list still holds names to work on.
  if (fd < 0 && errno == EACCES) fd = OpenAt(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY);
  return FolderHandle(fd);
}

FolderHandle FolderHandle::OpenFolder(std::string_view name) const {
  return FolderHandle(OpenAt(fd_, std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
}

std::optional<FileIdentity> FolderHandle::IdentityOf(std::string_view name) const {
  struct stat info;
  if (::fstatat(fd_, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return IdentityIn(info);
}

bool FolderHandle::Names(std::string_view name, const FolderHandle& folder) const {
  return folder.IsOpen() && IdentityOf(name) == folder.Identity();
}

bool FolderHandle::Lock(bool wait) const {
  int locked;
  do {
    locked = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (locked != 0 && errno == EINTR);
  return locked == 0;
}

bool FileStartsWith(const FolderHandle& folder, std::string_view name, std::string_view prefix) {
  const int fd = OpenAt(folder.Descriptor(), std::string(name).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info;
  bool matches = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  std::string head(prefix.size(), '\0');
  std::size_t got = 0;
  while (matches && got < head.size()) {
    const ssize_t part = ::read(fd, head.data() + got, head.size() - got);
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) matches = false;
    else got += static_cast<std::size_t>(part);
  }
  ::close(fd);
  return matches && head == prefix;
}

void Removal::Add(const Removal& other) {
  if (other.end > end) {
    end = other.end;
    where = other.where;
  }
}

Removal RemoveEntry(const FolderHandle& folder, const std::string& name, std::atomic<bool>* stop) {
  return RemoveEntry(folder, {name, EntryKind::Unknown}, stop);
}

Removal RemoveEntry(const FolderHandle& folder, const FolderEntry& entry, std::atomic<bool>* stop) {
  if (Stopping(stop)) return {};
  Removal removal = RemoveListed(folder, entry, entry.name, stop);
  if (removal.end == Removal::Stopped && stop != nullptr) stop->store(true);
  return removal;
}

Removal EmptyFolder(const FolderHandle& folder, const std::function<bool(std::string_view)>& kept,
                    std::atomic<bool>* stop) {
  return EmptyBelow(folder, "", kept, stop);
}

Removal RemoveEmptiedFolder(const FolderHandle& parent, const std::string& name,
                            const FolderHandle& folder) {
  if (!parent.Names(name, folder)) {
    // Gone already (another removed it) is no swap; anything else under the name is.
    struct stat info;
    if (::fstat(folder.Descriptor(), &info) == 0 && info.st_nlink == 0) return {};
    return StoppedAt(name);
  }
  if (::unlinkat(parent.Descriptor(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
    return {};
  return {Removal::PartStays, {}};
}

Removal RemoveTreeAt(const FolderHandle& parent, const std::string& name,
                     const FolderHandle& folder) {
  if (!parent.Names(name, folder)) return StoppedAt(name);
  if (folder.Identity().device != parent.Identity().device) return {Removal::PartStays, {}};
  Removal removal = EmptyBelow(folder, name, nullptr, nullptr);
  if (removal.end == Removal::Whole) removal = RemoveEmptiedFolder(parent, name, folder);
  return removal;
}

}  // namespace quorvel
