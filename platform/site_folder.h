// A folder of many files that replaces another as a whole: written as a new folder beside its
// destination, then put in the destination's place in one step, so that a failed or killed
// run leaves the old folder whole and never half a new one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

enum class PathKind { Missing, Folder, Other };

// What the path names, without following a symbolic link at its end (a link is Other).
PathKind PathKindOf(const std::string& path);

// Whether `path` names something inside the existing folder `folder` (following links).
bool IsInsideFolder(const std::string& path, const std::string& folder);

// Whether the folder (not a link) is on another file system than its parent folder (a mount
// point): a folder made beside it is on the parent's, and cannot take its place.
bool IsMountPoint(const std::string& folder);

// Whether `path` is a file of its own (a regular file, not a link) whose first bytes are
// `prefix`. Reads no more than the prefix and never waits: a named pipe or a device is no such
// file.
bool FileStartsWith(const std::string& path, std::string_view prefix);

// A new, empty folder beside `destination` (in its parent folder, so on its file system),
// named after it with a random part; its permissions as the umask gives a new folder.
// Empty when it cannot be made.
std::string MakeFolderBeside(const std::string& destination);

// What is beside `destination` under the names MakeFolderBeside gives (whatever each is now):
// the folders of runs that are still going, or were killed, or what else took such a name.
std::vector<std::string> PathsNamedAsBeside(const std::string& destination);

// An exclusive lock (flock) on a folder, held while the object lives; the system lets it go
// when the process ends, however it ends, so that only a live run's folder is found locked.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Locks the folder at `folder` (never through a link), waiting for another holder only when
  // `wait`. False when it is no folder, when another holds it and `wait` is false, or when the
  // path names another folder by the time the lock is held.
  bool Take(const std::string& folder, bool wait);

 private:
  int fd_ = -1;
};

// A folder inside a new folder; false when it cannot be made.
bool MakeFolder(const std::string& path);

enum class NewFileResult { Written, NotCreated, NotStored };

// Creates a file that must not exist yet and writes all of `bytes` into it; `error` is the
// system's error number of a failure.
NewFileResult WriteNewFile(const std::string& path, std::string_view bytes, int& error);

// Stores everything written below the folder on disk (the whole file system's pending writes:
// one call rather than one for each of many files); false when the system reports a failure.
bool StoreOnDisk(const std::string& folder);

// Puts the folder `staged` in the place of `destination`: exchanged with the folder there, which
// is then at `staged` (to be removed), or renamed to a destination that does not exist; the
// parent folder is then stored on disk. False when the system refuses; nothing has changed then.
bool PutFolderInPlace(const std::string& staged, const std::string& destination,
                      bool replacing);

// Removes the folder and everything in it; links are removed, never followed, and another file
// system mounted inside is left whole, with the folders that lead to it.
void RemoveTree(const std::string& path);

// The names in a folder (without "." and ".."); empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& path);

}  // namespace quorvel
