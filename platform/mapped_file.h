// A regular file read where the page cache holds it: mapped privately, so that nothing is copied
// or zeroed for it. Writing into the mapping gives the process its own copy of the page written.
// Should another process cut the file shorter while it is mapped, the bytes that were lost read
// as zeros instead of stopping the process, and the mapping says so; so it does when the file is
// written in any other way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/large_buffer.h"

namespace quorvel {

// The first `size` bytes of the open file, mapped; an empty buffer when it cannot be mapped.
LargeBuffer MapFile(int fd, std::size_t size);

// Whether a part of the mapping that begins at `data` was lost to the file being cut shorter.
// False for memory that is no mapping of MapFile.
bool MappedFileWasCut(const char* data);

// Whether the file of a mapping of MapFile that holds `data` may have changed under it since it
// was mapped, so that what was read of it may be part old, part new, or zeros: a part was lost
// (MappedFileWasCut), its size is not the one mapped (cut shorter where no read reached the lost
// part, or grown), or its modification time moved (written in place). A board that appends to
// its log cannot be told from one that rewrites it, so both count. The mapping holds the file
// itself, not its name: a new file renamed into its place changes nothing of it. False for
// memory that is no mapping of MapFile.
bool MappedFileChanged(const char* data);

// Hands back to the page cache the pages of a mapping of MapFile that lie wholly within
// [begin, end); reading them again maps them again. Bytes written there would be lost: only
// for parts the process has not written. Does nothing unless the range lies in one mapping.
void ReleaseMappedPages(const char* begin, const char* end);

// The same for the pages that reading `bytes` brought in: the kernel maps the pages around a page
// read as well, as far as they are in the page cache.
void ReleaseMappedPagesAround(std::string_view bytes);

// Gathers the pages that reads of one mapping of MapFile brought in, to hand them back in one
// call for many reads: each call makes every processor that runs the process flush its address
// cache, which costs more than the release itself when reads are small.
class MappedReadSpan {
 public:
  MappedReadSpan() = default;
  MappedReadSpan(const MappedReadSpan&) = delete;
  MappedReadSpan& operator=(const MappedReadSpan&) = delete;
  ~MappedReadSpan() { Release(); }

  // Adds the pages that reading `bytes` brought in (as ReleaseMappedPagesAround counts them);
  // bytes outside the mappings add nothing. Bytes of another mapping release those gathered so
  // far first.
  void Add(std::string_view bytes);
  // Hands back every page from the first gathered to the last, those between them included,
  // and starts again.
  void Release();

 private:
  std::uintptr_t mappingBegin_ = 0;
  std::uintptr_t from_ = 0;
  std::uintptr_t to_ = 0;
};

// The same for every page of the mapping of MapFile that holds `within`.
void ReleaseMappedFile(const char* within);

// The whole mapping of MapFile that holds `within`, its pages rounded up; empty when none does.
std::string_view MappedFileHolding(const char* within);

// Unmaps a mapping of MapFile (LargeBuffer's release calls it).
void UnmapFile(char* data, std::size_t size);

}  // namespace quorvel
