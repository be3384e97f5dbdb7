// A folder of many files that replaces another as a whole: written as a new folder beside its
// destination, then put in the destination's place in one step, so that a failed or killed
// run leaves the old folder whole and never half a new one. Everything is done relative to
// the destination's parent folder, held open from the first check on: a name swapped for a
// link meanwhile is never followed (see folder_handle.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_handle.h"

namespace quorvel {

enum class PathKind { Missing, Folder, Other };

// Whether `path` names something inside the existing folder `folder` (following links).
bool IsInsideFolder(const std::string& path, const std::string& folder);

// Where a destination folder is: its parent folder, held open, and its last name there.
class FolderPlace {
 public:
  // Opens the parent folder of `destination` (following the links on the way: the path as the
  // user gave it). False when it cannot be opened; the place then holds nothing.
  bool Open(const std::string& destination);

  const FolderHandle& Parent() const { return parent_; }
  const std::string& Name() const { return name_; }
  // What the destination's name is now, without following a link (a link is Other); Missing
  // when the parent folder could not be opened.
  PathKind Kind() const;
  // The path of `name` in the parent folder, as a message shows it: "./.site.new-Ab12Cd".
  std::string PathOf(std::string_view name) const;

  // A new, empty folder beside the destination, named after it with a random part, its name
  // in `name`; its permissions as the umask gives a new folder. Not open when it cannot be made.
  FolderHandle MakeFolderBeside(std::string& name) const;
  // The names beside the destination that MakeFolderBeside gives (whatever each is now): the
  // folders of runs that are still going, or were killed, or what else took such a name.
  std::vector<std::string> NamesAsBeside() const;

  // Puts the folder named `staged` in the destination's place: exchanged with the folder there,
  // which is then under `staged`, or renamed to a destination that does not exist; the parent
  // folder is then stored on disk. 0 when done, else the system's error number, and nothing has
  // changed then.
  int PutInPlace(const std::string& staged, bool replacing) const;
  // Gives what has the destination's name now the name `staged` again, when that name is free:
  // what was swapped in for the new folder and took the destination's name by PutInPlace.
  void TakeOut(const std::string& staged) const;

 private:
  FolderHandle parent_;
  std::string parentPath_;
  std::string name_;
};

// A folder at `relative` (a path below `root`, which must not exist yet); false when it cannot
// be made.
bool MakeFolder(const FolderHandle& root, const std::string& relative);

enum class NewFileResult { Written, NotCreated, NotStored };

// Creates a file at `relative` below `root` that must not exist yet and writes all of `bytes`
// into it; `error` is the system's error number of a failure.
NewFileResult WriteNewFile(const FolderHandle& root, const std::string& relative,
                           std::string_view bytes, int& error);

// Stores everything written below the folder on disk (the whole file system's pending writes:
// one call rather than one for each of many files); false when the system reports a failure.
bool StoreOnDisk(const FolderHandle& folder);

}  // namespace quorvel
