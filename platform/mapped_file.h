// A regular file read where the page cache holds it: mapped privately, so that nothing is copied
// or zeroed for it. Writing into the mapping gives the process its own copy of the page written.
// Should another process cut the file shorter while it is mapped, the bytes that were lost read
// as zeros instead of stopping the process, and the mapping says so.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/large_buffer.h"

namespace quorvel {

// The first `size` bytes of the open file, mapped; an empty buffer when it cannot be mapped.
LargeBuffer MapFile(int fd, std::size_t size);

// Whether a part of the mapping that begins at `data` was lost to the file being cut shorter.
// False for memory that is no mapping of MapFile.
bool MappedFileWasCut(const char* data);

// Hands back to the page cache the pages of a mapping of MapFile that lie wholly within
// [begin, end); reading them again maps them again. Bytes written there would be lost: only
// for parts the process has not written. Does nothing unless the range lies in one mapping.
void ReleaseMappedPages(const char* begin, const char* end);

// The same for the pages that reading `bytes` brought in: the kernel maps the pages around a page
// read as well, as far as they are in the page cache.
void ReleaseMappedPagesAround(std::string_view bytes);

// The same for every page of the mapping of MapFile that holds `within`.
void ReleaseMappedFile(const char* within);

// The whole mapping of MapFile that holds `within`, its pages rounded up; empty when none does.
std::string_view MappedFileHolding(const char* within);

// Unmaps a mapping of MapFile (LargeBuffer's release calls it).
void UnmapFile(char* data, std::size_t size);

}  // namespace quorvel
