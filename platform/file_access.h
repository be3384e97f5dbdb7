// Files as the conversion needs them: read whole while other writers are shut out, written
// while no one else may open them for writing, and the tests a run makes on paths.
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
// False when it cannot be opened or read; a folder cannot be read.
bool ReadWholeFile(const std::string& path, FileBytes& bytes);

// A file created, or emptied when it exists, for exclusive writing.
class ExclusiveFileWriter {
 public:
  ExclusiveFileWriter() = default;
  ~ExclusiveFileWriter();
  ExclusiveFileWriter(const ExclusiveFileWriter&) = delete;
  ExclusiveFileWriter& operator=(const ExclusiveFileWriter&) = delete;

  // False when the file cannot be created, locked or emptied; nothing is written then.
  bool Create(const std::string& path);
  // Writes all of `bytes`; false when fewer were stored (a full disk).
  bool Write(std::string_view bytes);
  // False when the system reports that written bytes could not be stored after all.
  bool Close();

 private:
  int fd_ = -1;
};

// Whether the path names an existing file; a folder does not count.
bool IsExistingFile(const std::string& path);

// Whether both paths name one existing file (same device and inode).
bool IsSameFile(const std::string& first, const std::string& second);

// Keys that two paths have in common exactly when they lead to one file, also one yet to be
// created: the path itself, the existing file (device and inode), and the folder entry (the
// folder's device and inode with the last name). A folder that cannot be looked at gives no
// entry key, so such paths meet only when spelt alike or when the file exists.
std::vector<std::string> SameFileKeys(const std::string& path);

}  // namespace quorvel
