#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "platform/mapped_file.h"

namespace quorvel {

namespace {

// Below this, the ordinary heap is as good.
constexpr std::size_t kMapThreshold = 1 << 20;
constexpr std::size_t kHugePage = 2 << 20;

std::size_t MappedSize(std::size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void LargeBufferRelease::operator()(char* data) const {
  if (data == nullptr) return;
  if (fileMapping)
    UnmapFile(data, size);
  else if (size < kMapThreshold)
    ::operator delete(data);
  else
    ::munmap(data, MappedSize(size));
}

LargeBuffer AllocateLarge(std::size_t size) {
  if (size < kMapThreshold) {
    return LargeBuffer(static_cast<char*>(::operator new(size == 0 ? 1 : size)),
                       LargeBufferRelease{size});
  }
  // Mapped with a huge page's worth to spare, then trimmed to a huge-page boundary on both sides,
  // so that every part of it can be a huge page where the kernel gives them unasked.
  std::size_t mapped = MappedSize(size);
  void* raw = ::mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto address = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = (address + kHugePage - 1) / kHugePage * kHugePage;
  std::size_t head = aligned - address;
  if (head > 0) ::munmap(raw, head);
  std::size_t tail = kHugePage - head;
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + mapped), tail);
  char* data = reinterpret_cast<char*>(aligned);
  return LargeBuffer(data, LargeBufferRelease{size});
}

}  // namespace quorvel
