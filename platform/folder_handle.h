// A folder held open by its descriptor, and what is done to the names in it through that
// descriptor alone. Nothing reached this way is looked up again by a path, so a folder that is
// renamed meanwhile, or swapped for a link to another one, is never followed: the form of
// coreutils `rm` and of fts with FTS_PHYSICAL | FTS_XDEV.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Which file a name led to when it was looked at: the same device and inode is the same file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class EntryKind { Folder, Other, Unknown };

struct FolderEntry {
  std::string name;
  EntryKind kind;  // as the listing gave it
};

// The names in the folder of the descriptor (without "." and ".."), listed through a
// description of their own; empty when it cannot be read.
std::vector<FolderEntry> EntriesOf(int folderFd);

class FolderHandle {
 public:
  FolderHandle() = default;
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;

  // The folder at `path`, the links on the way followed (a path as given by a user). Not open
  // when it is no folder or cannot be opened.
  static FolderHandle Open(const std::string& path);
  // The folder `name` in this one, never through a link at its end. Not open (errno set) when
  // `name` is no folder now.
  FolderHandle OpenFolder(std::string_view name) const;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // The folder's device and inode, taken as it was opened.
  const FileIdentity& Identity() const { return identity_; }

  // The file `name` in this folder leads to now, not following a link; none when it is missing.
  std::optional<FileIdentity> IdentityOf(std::string_view name) const;
  // Whether `name` in this folder is still the held folder `folder`.
  bool Names(std::string_view name, const FolderHandle& folder) const;
  std::vector<FolderEntry> Entries() const { return EntriesOf(fd_); }

  // An exclusive lock (flock) on the folder, held while the handle is open; the system lets it
  // go when the process ends, however it ends. Waits for another holder only when `wait`.
  bool Lock(bool wait) const;

 private:
  explicit FolderHandle(int fd);
  void Close();

  int fd_ = -1;
  FileIdentity identity_;
};

// Whether `name` in the folder is a file of its own (a regular file, not a link) whose first
// bytes are `prefix`. Reads no more than the prefix and never waits: a named pipe or a device
// is no such file.
bool FileStartsWith(const FolderHandle& folder, std::string_view name, std::string_view prefix);

// How far a removal went.
struct Removal {
  enum End {
    Whole,      // everything is gone
    PartStays,  // another file system mounted inside, or what could not be removed, stays
    Stopped,    // something was found swapped (a folder for a link, or another folder): the
                // removal stopped there and followed nothing
  };
  End end = Whole;
  // When stopped: where, as a path from the folder the removal began in ("" for that folder).
  std::string where;

  // The worse of the two: stopped over part staying over whole; the first place of a stop.
  void Add(const Removal& other);
};

// Removes the entry `name` of `folder` with everything below it. Anything but a folder is
// unlinked (a link as a link); a folder is opened through the descriptor, emptied and then
// removed, as long as it is on `folder`'s file system: another file system mounted there stays
// whole, with the folders that lead to it. A listed folder that is no folder when it is opened,
// or that is another folder when it is removed, stops the removal. `stop`, when given, is set
// by a stop and ends the removal early when another sets it (removals side by side).
Removal RemoveEntry(const FolderHandle& folder, const std::string& name,
                    std::atomic<bool>* stop = nullptr);
// The same for an entry as the folder's listing gave it: a folder there that is no folder when
// it is opened stops the removal, as a file there that is a folder when it is removed does.
Removal RemoveEntry(const FolderHandle& folder, const FolderEntry& entry,
                    std::atomic<bool>* stop = nullptr);

// Removes everything in `folder` but the names `kept` says to keep, as RemoveEntry does.
Removal EmptyFolder(const FolderHandle& folder,
                    const std::function<bool(std::string_view)>& kept = nullptr,
                    std::atomic<bool>* stop = nullptr);

// Removes the emptied folder `folder`, whose name in `parent` is `name`, when that name still
// names it; another folder or a link under that name stops the removal.
Removal RemoveEmptiedFolder(const FolderHandle& parent, const std::string& name,
                            const FolderHandle& folder);

// Removes the folder `name` of `parent` and everything in it, when it is the held `folder`
// (the one that was created, checked or exchanged under that name): else nothing is removed
// and the removal is stopped. A folder on another file system than `parent`'s is left whole.
Removal RemoveTreeAt(const FolderHandle& parent, const std::string& name,
                     const FolderHandle& folder);

}  // namespace quorvel
