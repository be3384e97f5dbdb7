// How the files of a web archive are put in its folder, phase by phase.
//
// Into a new folder, each file is created under its name at once: the folder is put in place
// whole, later. Over an archive of ours, a file is written only when its bytes change, under a
// hidden name in its own folder (".NAME.quorvel-XXXXXXXXXXXX"); a file whose bytes stay is
// only read, and keeps its inode and its times. Once every file is written and stored on disk,
// they take their names by rename, phase after phase, and within a phase the names that are new
// before those that replace a file. So a reader never sees a file in part, a page that links
// only pages of its own phase and of earlier ones never links a name that is not there yet, and
// a run killed at any moment leaves a mix of old and new files, each whole; a run that fails
// before the renames leaves the archive as it was. What the archive held and no longer belongs
// to it is removed last. What a killed run left under a hidden name is removed as its folder is
// first looked at.
//
// Every name is reached through the descriptors of folders held since they were looked at
// (openat, renameat, unlinkat; never a link followed): a folder swapped for a link or for
// another folder meanwhile is found before anything more is done in it, and stops the run.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/folder_handle.h"

namespace quorvel::archive {

// Why the folder at `path` of an archive, on another file system, is not written into.
std::string OtherFileSystemRefusal(const std::string& path);

class SitePublisher {
 public:
  // Into `root`, a new empty folder; `rootPath` names it in messages.
  SitePublisher(const FolderHandle& root, std::string rootPath, unsigned workers);
  // Over `root`, an archive of ours named `name` in the folder `parent`, which the run holds
  // locked. Its entries are listed here.
  SitePublisher(const FolderHandle& parent, std::string name, const FolderHandle& root,
                std::string rootPath, unsigned workers);
  // Removes the files written and not put in place.
  ~SitePublisher();
  SitePublisher(const SitePublisher&) = delete;
  SitePublisher& operator=(const SitePublisher&) = delete;

  // The folder `relative` below the root, its parent folder given before. Over an archive, an
  // existing one is kept, its files as they are until they are put or removed; a missing one
  // (or a link or a file in its place) is made under a hidden name, filled as a new folder is,
  // and takes its name with the first phase that puts a file in it. A folder on another file
  // system than the root's is no folder of the archive: the run stops. Never while Put runs.
  void Folder(const std::string& relative);
  // Puts `bytes` as the file `relative`, in the root or in a folder given before. Several
  // threads may put files at once.
  void Put(const std::string& relative, std::string_view bytes);
  // Ends a phase: the files put after it take their names after those put before.
  void EndPhase();
  // Over an archive, the files written take their names, once they are stored on disk and
  // `lastCheck` (which may throw to stop the run first) has been called.
  void PutInPlace(const std::function<void()>& lastCheck);
  // Over an archive, removes what it held that no Folder or Put named: the entries in the
  // folders `last` and below them after all others, each entry with everything in it. What
  // stays because another file system is mounted there is given back, as paths for messages.
  std::vector<std::string> RemoveUnclaimed(const std::vector<std::string>& last);
  // Over an archive, the last look: no folder swapped, everything that changed stored on disk.
  void Finish();

  // A file without a name in the root, for reading and writing, that goes when it is closed;
  // -1 when none can be made.
  int OpenScratch() const;
  const std::string& RootPath() const { return rootPath_; }

  // Files written (new or replacing others), and files left as they were.
  std::size_t Written() const { return written_; }
  std::size_t Unchanged() const { return unchanged_; }

 private:
  static constexpr std::size_t kVisible = static_cast<std::size_t>(-1);

  struct HeldFolder {
    FolderHandle own;                     // every folder's but the root's
    const FolderHandle* handle = nullptr;  // the root, or own
    std::size_t parent = 0;  // index in folders_; the root is its own parent
    std::string name;        // in the parent
    std::string relative;    // below the root, "" for the root
    // Over an archive, a new folder is made under a hidden name: `top` is the folder under such
    // a name that holds it (itself when it is that folder), kVisible once that has its name.
    std::size_t top = kVisible;
    std::string hiddenName;          // of a top one while it has it
    bool replaces = false;           // a top one: a link or a file has the name now
    std::atomic<bool> used{false};   // a top one: a file was put in it or below it
    std::size_t phase = kVisible;    // a top one: the first phase that put a file in it
    // Over an archive: its entries as first listed, by name (a folder may hold a thousand
    // pages, an archive a million), and which of them this run named.
    std::vector<FolderEntry> entries;
    std::unique_ptr<std::atomic<bool>[]> claimed;
  };
  // A file written under a hidden name, waiting for its rename.
  struct Pending {
    std::size_t folder;
    std::string temporary, name;
    bool isNew;        // no file has the name now
    bool folderThere;  // a folder has the name: removed first
  };

  void List(HeldFolder& folder);
  void RemoveLeftByKilledRun(const HeldFolder& folder, const FolderEntry& entry);
  // Marks `name` of the folder as named by this run; whether it was listed.
  static bool Claim(HeldFolder& folder, const std::string& name);
  HeldFolder& FolderOf(const std::string& relative, std::string& name);
  std::string PathOf(const std::string& relative) const;
  // Throws when the folder, or one on its way from the root, is no longer where it was.
  void CheckHeld(std::size_t folder) const;
  // The new folders of `phase` (kVisible: all that are left) take their names.
  void PutFoldersInPlace(std::size_t phase);
  void PutFilesInPlace(std::vector<std::size_t>& files);  // indexes in pending_
  void Abandon();

  const bool over_;
  const FolderHandle* parent_ = nullptr;
  std::string rootName_;
  std::string rootPath_;
  unsigned workers_;
  uid_t owner_ = 0;  // the root's owner, whose left hidden files are removed as well
  std::vector<std::unique_ptr<HeldFolder>> folders_;
  std::unordered_map<std::string, std::size_t> byPath_;
  std::mutex pendingMutex_;
  std::vector<Pending> pending_;
  std::vector<std::size_t> phaseEnds_;  // in pending_
  std::atomic<std::size_t> written_{0}, unchanged_{0};
  bool changed_ = false;  // over an archive: a name was put in place or removed
};

}  // namespace quorvel::archive
