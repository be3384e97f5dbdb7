// Memory for whole files and the texts built from them. Large buffers are mapped directly and
// marked for huge pages, which saves most of the page faults of touching them the first time.
#pragma once

#include <cstddef>
#include <memory>

namespace quorvel {

struct LargeBufferRelease {
  std::size_t size = 0;
  void operator()(char* data) const;
};

using LargeBuffer = std::unique_ptr<char[], LargeBufferRelease>;

// Uninitialised room for `size` bytes; throws std::bad_alloc when there is none.
LargeBuffer AllocateLarge(std::size_t size);

}  // namespace quorvel
