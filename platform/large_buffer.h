// Memory for whole files and the texts built from them. Large buffers are mapped directly, on
// huge-page boundaries so that a kernel that hands out huge pages freely can use them; they are
// not asked for, since a kernel that gives them only on request first compacts memory to find
// them, which costs more than the page faults it saves.
#pragma once

#include <cstddef>
#include <memory>

namespace quorvel {

struct LargeBufferRelease {
  std::size_t size = 0;
  bool fileMapping = false;  // a file mapped by MapFile (mapped_file.h)
  void operator()(char* data) const;
};

using LargeBuffer = std::unique_ptr<char[], LargeBufferRelease>;

// Uninitialised room for `size` bytes; throws std::bad_alloc when there is none.
LargeBuffer AllocateLarge(std::size_t size);

}  // namespace quorvel
