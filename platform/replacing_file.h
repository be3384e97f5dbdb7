// A file that is written whole or not at all. The bytes go to a new file in the destination's
// folder; only once all of them are stored on disk does it take the destination's name. A run
// killed or failing on the way leaves the previous file as it was: where the file system can
// create a file with no name (O_TMPFILE) nothing else is left, else at most a hidden file named
// ".NAME.quorvel-XXXXXXXXXXXX" that no run reads, and that the next run into the same
// destination removes (when it is a file of this user's that no live run holds locked).
//
// The destination stays locked for writing from Create to the end, as the sharing rules ask.
// A symbolic link as the destination is kept and the file it names is replaced. The new file
// takes the previous one's permissions (and owner and group where the system allows it); a
// file that did not exist is created with 0666 less the umask. A destination that is no
// regular file (a device, a named pipe) cannot be replaced: it is written as it is.
//
// Nothing here knows what is written, so any writer of files (a result, the settings, the
// pages of a folder put together beside its destination) can use it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/background_sync.h"

namespace quorvel {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  // Abandons what was not committed.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Locks the destination (when it exists) and opens the new file beside it. False when
  // either cannot be done: the destination may not be written, another process holds it
  // locked, its folder is missing or may not be written. Nothing on disk changes then.
  bool Create(const std::string& path);
  // Writes all of `bytes` to the new file; false when fewer were stored (a full disk).
  bool Write(std::string_view bytes);
  // Stores the new file on disk and puts it in the destination's place; false when that
  // fails, and then the destination holds what it held before. `lastCheck`, when given, is
  // asked once the file is stored, just before it takes the destination's name: false abandons
  // the file instead (Error() is then ECANCELED). A destination written as it is has its bytes
  // already; the check still decides what Commit returns. A destination that did not exist and
  // that another process created meanwhile fails it with EEXIST and is left as that process
  // wrote it.
  bool Commit(const std::function<bool()>& lastCheck = nullptr);
  // Removes the new file and releases the destination, which stays as it was.
  void Abandon();

  // The system's error number of the last failure of Create, Write or Commit.
  int Error() const { return error_; }

 private:
  bool Fail(int error);
  bool PutInPlace(const std::function<bool()>& lastCheck);

  int destination_ = -1;  // the previous file: holds the lock; written itself when no regular file
  int folder_ = -1;       // the folder the destination's name is in, once links are followed
  int file_ = -1;         // the new file
  std::string name_;      // the destination's name in folder_
  std::string tempName_;  // the new file's name in folder_ while it has one
  bool replaces_ = false;  // a previous regular file is there to be replaced
  bool direct_ = false;    // the destination is written as it is
  int error_ = 0;
  // Bytes written to the new file, and how far they were when its last flush was asked for.
  static constexpr std::size_t kSyncStep = 8 << 20;
  std::size_t written_ = 0;
  std::size_t syncAskedAt_ = 0;
  BackgroundSync sync_;  // flushes the new file while it is written
};

}  // namespace quorvel
