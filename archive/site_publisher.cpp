#include "archive/site_publisher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "convert/errors.h"
#include "convert/parallel.h"
#include "platform/file_access.h"
#include "platform/site_folder.h"
#include "platform/temporary_name.h"

namespace quorvel::archive {

namespace {

constexpr std::size_t kRoot = 0;
// Renames done one after the other by one worker, in one folder.
constexpr std::size_t kRenamesPerPart = 16;
// New hidden names tried for a file before it counts as impossible to create.
constexpr int kTemporaryNameTries = 100;

void Split(const std::string& relative, std::string& folder, std::string& name) {
  const std::size_t slash = relative.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = relative;
  } else {
    folder.assign(relative, 0, slash);
    name.assign(relative, slash + 1);
  }
}

std::string Below(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

bool IsAtOrBelow(const std::string& relative, const std::vector<std::string>& folders) {
  return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
    return relative == folder || relative.starts_with(folder + "/");
  });
}

std::string SwappedError(const std::string& path) {
  return "変換先 " + path + " が変換の間に別のものに置き換えられたため、ウェブ書庫の更新をやめました";
}

enum class Existing { Same, Differs, Missing, AFolder };

// What the file `name` of the folder holds against `bytes`: opened without following a link
// and without waiting (a link, a named pipe or a device is no file of the archive, and is
// replaced), its size looked at before any byte is read.
Existing Compare(int folder, const std::string& name, std::string_view bytes) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT ? Existing::Missing : Existing::Differs;
  struct stat info;
  Existing found = Existing::Differs;
  const bool known = ::fstat(fd, &info) == 0;
  if (known && S_ISDIR(info.st_mode)) {
    found = Existing::AFolder;
  } else if (known && S_ISREG(info.st_mode) &&
             static_cast<std::uintmax_t>(info.st_size) == bytes.size()) {
    char part[64 << 10];
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::read(fd, part, std::min(sizeof part, bytes.size() - done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || std::memcmp(part, bytes.data() + done, static_cast<std::size_t>(got)) != 0)
        break;
      done += static_cast<std::size_t>(got);
    }
    if (done == bytes.size()) found = Existing::Same;
  }
  ::close(fd);
  return found;
}

}  // namespace

std::string OtherFileSystemRefusal(const std::string& path) {
  return "変換先 " + path + " は別のファイルシステムのため、ウェブ書庫を更新しません";
}

SitePublisher::SitePublisher(const FolderHandle& root, std::string rootPath, unsigned workers)
    : over_(false), rootPath_(std::move(rootPath)), workers_(workers) {
  auto held = std::make_unique<HeldFolder>();
  held->handle = &root;
  folders_.push_back(std::move(held));
  byPath_.emplace("", kRoot);
}

SitePublisher::SitePublisher(const FolderHandle& parent, std::string name, const FolderHandle& root,
                             std::string rootPath, unsigned workers)
    : over_(true),
      parent_(&parent),
      rootName_(std::move(name)),
      rootPath_(std::move(rootPath)),
      workers_(workers) {
  struct stat info;
  owner_ = ::fstat(root.Descriptor(), &info) == 0 ? info.st_uid : ::geteuid();
  auto held = std::make_unique<HeldFolder>();
  held->handle = &root;
  folders_.push_back(std::move(held));
  byPath_.emplace("", kRoot);
  List(*folders_[kRoot]);
}

SitePublisher::~SitePublisher() { Abandon(); }

void SitePublisher::List(HeldFolder& folder) {
  for (FolderEntry& entry : folder.handle->Entries()) {
    // Hidden names of ours are nobody's page: what is left under one is a killed run's.
    if (IsTemporaryName(entry.name)) {
      RemoveLeftByKilledRun(folder, entry);
      continue;
    }
    folder.entries.push_back(std::move(entry));
  }
  std::sort(folder.entries.begin(), folder.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  folder.claimed = std::make_unique<std::atomic<bool>[]>(folder.entries.size());
}

void SitePublisher::RemoveLeftByKilledRun(const HeldFolder& folder, const FolderEntry& entry) {
  // The run holds the archive locked while it writes, so no live run has a file here. A file
  // must be a file of ours; a folder made under such a name is removed with what it holds,
  // through descriptors, as long as it is on the archive's file system. A link stays.
  if (entry.kind != EntryKind::Folder &&
      RemoveLeftTemporaryFile(folder.handle->Descriptor(), entry.name, owner_))
    return;
  if (entry.kind == EntryKind::Other) return;
  const FolderHandle left = folder.handle->OpenFolder(entry.name);
  struct stat info;
  if (left.IsOpen() && left.Identity().device == folder.handle->Identity().device &&
      ::fstat(left.Descriptor(), &info) == 0 && (info.st_uid == ::geteuid() || info.st_uid == owner_))
    RemoveTreeAt(*folder.handle, entry.name, left);
}

bool SitePublisher::Claim(HeldFolder& folder, const std::string& name) {
  const auto found = std::lower_bound(
      folder.entries.begin(), folder.entries.end(), name,
      [](const FolderEntry& entry, const std::string& key) { return entry.name < key; });
  if (found == folder.entries.end() || found->name != name) return false;
  folder.claimed[static_cast<std::size_t>(found - folder.entries.begin())].store(
      true, std::memory_order_relaxed);
  return true;
}

std::string SitePublisher::PathOf(const std::string& relative) const {
  return relative.empty() ? rootPath_ : rootPath_ + "/" + relative;
}

SitePublisher::HeldFolder& SitePublisher::FolderOf(const std::string& relative, std::string& name) {
  std::string folder;
  Split(relative, folder, name);
  const auto found = byPath_.find(folder);
  if (found == byPath_.end()) throw std::logic_error("no folder given for " + relative);
  return *folders_[found->second];
}

void SitePublisher::Folder(const std::string& relative) {
  std::string name;
  HeldFolder& parent = FolderOf(relative, name);
  const int at = parent.handle->Descriptor();
  const std::string path = PathOf(relative);
  auto held = std::make_unique<HeldFolder>();
  const std::size_t index = folders_.size();
  held->parent = byPath_.at(parent.relative);
  held->name = name;
  held->relative = relative;
  bool existing = false;
  if (over_ && parent.top == kVisible && Claim(parent, name)) {
    held->own = parent.handle->OpenFolder(name);
    existing = held->own.IsOpen();
    // A link or a file where the folder belongs is replaced by the new folder, as itself.
    held->replaces = !existing && (errno == ELOOP || errno == ENOTDIR);
    if (!existing && !held->replaces && errno != ENOENT) throw FileCreateError(path);
  }
  if (!existing) {
    // Within a folder that has no name yet, a new folder needs none either.
    std::string made = name;
    if (over_ && parent.top == kVisible) {
      made = TemporaryName(name);
      held->hiddenName = made;
      held->top = index;
    } else {
      held->top = parent.top;
    }
    // The umask applies: an archive is for others to read as well.
    if (::mkdirat(at, made.c_str(), 0777) != 0) throw FileCreateError(path);
    held->own = parent.handle->OpenFolder(made);
    if (!held->own.IsOpen()) throw FileCreateError(path);
  }
  held->handle = &held->own;
  if (held->own.Identity().device != folders_[kRoot]->handle->Identity().device)
    throw RunError(OtherFileSystemRefusal(path));
  if (existing)
    List(*held);
  else
    held->claimed = std::make_unique<std::atomic<bool>[]>(0);
  byPath_.emplace(relative, index);
  folders_.push_back(std::move(held));
}

void SitePublisher::Put(const std::string& relative, std::string_view bytes) {
  std::string name;
  HeldFolder& folder = FolderOf(relative, name);
  const int at = folder.handle->Descriptor();
  // A new folder, and one that has no name yet, gets its files under their names at once.
  if (!over_ || folder.top != kVisible) {
    int error = 0;
    if (over_) folders_[folder.top]->used.store(true);
    switch (WriteNewFile(*folder.handle, name, bytes, error)) {
      case NewFileResult::Written: ++written_; return;
      case NewFileResult::NotCreated: throw FileCreateError(PathOf(relative));
      case NewFileResult::NotStored: throw StreamWriteError(PathOf(relative), error);
    }
  }
  const Existing existing = Claim(folder, name) ? Compare(at, name, bytes) : Existing::Missing;
  if (existing == Existing::Same) {
    ++unchanged_;
    return;
  }
  std::string temporary;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < kTemporaryNameTries; ++tries) {
    temporary = TemporaryName(name);
    fd = ::openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd < 0) throw FileCreateError(PathOf(relative));
  int error = WriteAll(fd, bytes);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) {
    ::unlinkat(at, temporary.c_str(), 0);
    throw StreamWriteError(PathOf(relative), error);
  }
  ++written_;
  const std::lock_guard<std::mutex> lock(pendingMutex_);
  pending_.push_back({byPath_.at(folder.relative), std::move(temporary), std::move(name),
                      existing == Existing::Missing, existing == Existing::AFolder});
}

int SitePublisher::OpenScratch() const {
  const int at = folders_[kRoot]->handle->Descriptor();
  int fd;
  do {
    fd = ::openat(at, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without such files: a hidden name, gone at once. What a kill leaves under
  // it is removed as the folder is next looked at.
  for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
    const std::string name = TemporaryName("search-lists");
    fd = ::openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::unlinkat(at, name.c_str(), 0);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) break;
  }
  return -1;
}

void SitePublisher::EndPhase() {
  if (!over_) return;
  const std::size_t phase = phaseEnds_.size();
  for (const auto& folder : folders_)
    if (!folder->hiddenName.empty() && folder->used.load() && folder->phase == kVisible)
      folder->phase = phase;
  phaseEnds_.push_back(pending_.size());
}

void SitePublisher::PutInPlace(const std::function<void()>& lastCheck) {
  if (!over_) return;
  const bool foldersUsed = std::any_of(folders_.begin(), folders_.end(), [](const auto& folder) {
    return !folder->hiddenName.empty() && folder->used.load();
  });
  if (pending_.empty() && !foldersUsed) {
    lastCheck();
    return;
  }
  EndPhase();
  // On disk before any takes its name: a power cut then leaves old files or whole new ones.
  if (!StoreOnDisk(*folders_[kRoot]->handle)) throw StreamWriteError(rootPath_, errno);
  lastCheck();
  changed_ = true;
  std::size_t begin = 0;
  for (std::size_t phase = 0; phase < phaseEnds_.size(); ++phase) {
    // The new names first, new folders before new files: a file that replaces another may
    // link them.
    PutFoldersInPlace(phase);
    std::vector<std::size_t> added, replaced;
    for (std::size_t k = begin; k < phaseEnds_[phase]; ++k)
      (pending_[k].isNew ? added : replaced).push_back(k);
    PutFilesInPlace(added);
    PutFilesInPlace(replaced);
    begin = phaseEnds_[phase];
  }
  pending_.clear();
  phaseEnds_.clear();
}

void SitePublisher::PutFoldersInPlace(std::size_t phase) {
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    HeldFolder& folder = *folders_[f];
    if (folder.hiddenName.empty() || (phase != kVisible && folder.phase != phase)) continue;
    CheckHeld(folder.parent);
    const int at = folders_[folder.parent]->handle->Descriptor();
    const char* hidden = folder.hiddenName.c_str();
    const char* name = folder.name.c_str();
    bool done;
    if (folder.replaces) {
      // In one step with the link or file there, which then goes under the hidden name.
      done = ::renameat2(at, hidden, at, name, RENAME_EXCHANGE) == 0;
      if (done) ::unlinkat(at, hidden, 0);
    } else {
      done = ::renameat2(at, hidden, at, name, RENAME_NOREPLACE) == 0;
    }
    if (!done && errno == EINVAL) {
      // A file system that can do neither: what is there goes first.
      if (folder.replaces) ::unlinkat(at, name, 0);
      done = ::renameat(at, hidden, at, name) == 0;
    }
    if (!done) throw FileCreateError(PathOf(folder.relative));
    changed_ = true;
    folder.hiddenName.clear();
    for (auto& inner : folders_)
      if (inner->top == f) inner->top = kVisible;
  }
}

void SitePublisher::PutFilesInPlace(std::vector<std::size_t>& files) {
  std::stable_sort(files.begin(), files.end(), [&](std::size_t a, std::size_t b) {
    return pending_[a].folder < pending_[b].folder;
  });
  // Folder by folder, each looked at before its files take their names; in parts side by side,
  // since a rename that replaces a file frees the old one, which costs the file system more
  // than the rename.
  std::vector<std::size_t> starts;
  for (std::size_t k = 0; k < files.size(); ++k)
    if (k == 0 || pending_[files[k]].folder != pending_[files[k - 1]].folder ||
        k - starts.back() == kRenamesPerPart)
      starts.push_back(k);
  starts.push_back(files.size());
  ForEachRange(starts.size() - 1, workers_, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t group = begin; group < end; ++group) {
      const std::size_t index = pending_[files[starts[group]]].folder;
      CheckHeld(index);
      const HeldFolder& folder = *folders_[index];
      const int at = folder.handle->Descriptor();
      for (std::size_t k = starts[group]; k < starts[group + 1]; ++k) {
        Pending& file = pending_[files[k]];
        if (file.folderThere) {
          const Removal removal = RemoveEntry(*folder.handle, file.name);
          if (removal.end == Removal::Stopped)
            throw RunError(SwappedError(PathOf(Below(folder.relative, removal.where))));
        }
        if (::renameat(at, file.temporary.c_str(), at, file.name.c_str()) != 0)
          throw StreamWriteError(PathOf(Below(folder.relative, file.name)), errno);
        file.temporary.clear();
      }
    }
  });
}

std::vector<std::string> SitePublisher::RemoveUnclaimed(const std::vector<std::string>& last) {
  std::vector<std::string> stays;
  if (!over_) return stays;
  struct Unclaimed {
    std::size_t folder, entry;
  };
  std::vector<Unclaimed> first, later;
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    const HeldFolder& folder = *folders_[f];
    for (std::size_t e = 0; e < folder.entries.size(); ++e)
      if (!folder.claimed[e].load(std::memory_order_relaxed))
        (IsAtOrBelow(folder.relative, last) ? later : first).push_back({f, e});
  }
  if (!first.empty() || !later.empty()) changed_ = true;
  std::mutex staysMutex;
  for (const std::vector<Unclaimed>* part : {&first, &later}) {
    const std::vector<Unclaimed>& items = *part;
    ForEachRange(items.size(), workers_, [&](std::size_t begin, std::size_t end, unsigned) {
      for (std::size_t k = begin; k < end; ++k) {
        const HeldFolder& folder = *folders_[items[k].folder];
        if (k == begin || items[k].folder != items[k - 1].folder) CheckHeld(items[k].folder);
        const FolderEntry& entry = folder.entries[items[k].entry];
        const Removal removal = RemoveEntry(*folder.handle, entry);
        const std::string relative = Below(folder.relative, entry.name);
        if (removal.end == Removal::Stopped)
          throw RunError(SwappedError(PathOf(Below(folder.relative, removal.where))));
        if (removal.end == Removal::PartStays) {
          const std::lock_guard<std::mutex> lock(staysMutex);
          stays.push_back(PathOf(relative));
        }
      }
    });
  }
  std::sort(stays.begin(), stays.end());
  return stays;
}

void SitePublisher::CheckHeld(std::size_t index) const {
  std::vector<std::size_t> way;
  for (std::size_t f = index; f != kRoot; f = folders_[f]->parent) way.push_back(f);
  if (!parent_->Names(rootName_, *folders_[kRoot]->handle)) throw RunError(SwappedError(rootPath_));
  // From the root down: the first folder found swapped is the one named.
  for (auto f = way.rbegin(); f != way.rend(); ++f) {
    const HeldFolder& folder = *folders_[*f];
    if (!folders_[folder.parent]->handle->Names(folder.name, *folder.handle))
      throw RunError(SwappedError(PathOf(folder.relative)));
  }
}

void SitePublisher::Finish() {
  if (!over_) return;
  // A folder that got no file is still one of the archive's.
  PutFoldersInPlace(kVisible);
  for (std::size_t f = 0; f < folders_.size(); ++f) CheckHeld(f);
  if (changed_ && !StoreOnDisk(*folders_[kRoot]->handle)) throw StreamWriteError(rootPath_, errno);
}

void SitePublisher::Abandon() {
  for (const Pending& file : pending_)
    if (!file.temporary.empty())
      ::unlinkat(folders_[file.folder]->handle->Descriptor(), file.temporary.c_str(), 0);
  pending_.clear();
  for (const auto& folder : folders_)
    if (!folder->hiddenName.empty())
      RemoveTreeAt(*folders_[folder->parent]->handle, folder->hiddenName, *folder->handle);
}

}  // namespace quorvel::archive
