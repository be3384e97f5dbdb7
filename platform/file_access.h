// Files as the conversion needs them: read whole while other writers are shut out, and the
// tests a run makes on paths. Files are written through ReplacingFile.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/large_buffer.h"

namespace quorvel {

// The whole content of a file, in one buffer.
struct FileBytes {
  LargeBuffer data;
  std::size_t size = 0;
};

// Opens the existing file for reading, shutting out writers that lock it (a shared lock that
// fails while another process holds the file locked for writing), and reads all of it.
// False when it cannot be opened or read; a folder cannot be read. A regular file that another
// program writes while it is read is not read either: the bytes could be part old, part new. A
// large file is mapped (MapFile), and MappedFileChanged tells of a change after the read.
bool ReadWholeFile(const std::string& path, FileBytes& bytes);

// Opens the path (flags as for open(2), close-on-exec added) without waiting: a named pipe with
// no peer would block the open for good. Once open, reads and writes wait as usual. -1 on
// failure, with errno set.
int OpenWithoutWaiting(const std::string& path, int flags);

// Writes all the bytes to the open file, again after an interruption. 0 when all are written,
// else the error; a write that stores nothing without an error counts as a full disk (ENOSPC).
int WriteAll(int fd, std::string_view bytes);

// Whether the path names an existing file; a folder does not count.
bool IsExistingFile(const std::string& path);
// Why the path names no existing file: the system's error number of looking it up, EISDIR for
// a folder, ENOENT for the empty path; 0 when it names one.
int NotAFileReason(const std::string& path);

// Whether both paths name one existing file (same device and inode).
bool IsSameFile(const std::string& first, const std::string& second);

// Keys that two paths have in common exactly when they lead to one file, also one yet to be
// created: the path itself, the existing file (device and inode), and the folder entry (the
// folder's device and inode with the last name). A folder that cannot be looked at gives no
// entry key, so such paths meet only when spelt alike or when the file exists.
std::vector<std::string> SameFileKeys(const std::string& path);

}  // namespace quorvel
