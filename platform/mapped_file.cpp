#include "platform/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace quorvel {

namespace {

// The mappings in use, for the bus-error handler. A handler may not take locks: slots are
// claimed and read with atomics; the mutex only keeps two mappers from claiming one slot.
struct Guarded {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
  // The mapped file, kept open to tell whether it changed where no read reached the change,
  // with its size and modification time when mapped. Not read by the handler.
  int file = -1;
  std::size_t size = 0;
  struct timespec modified {};
};
constexpr std::size_t kGuardedMappings = 16;
Guarded guarded[kGuardedMappings];
std::mutex claiming;
struct sigaction previousAction;

std::uintptr_t PageSize() {
  static const std::uintptr_t size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::uintptr_t RoundUpToPage(std::uintptr_t value) {
  return (value + PageSize() - 1) / PageSize() * PageSize();
}

Guarded* GuardOf(std::uintptr_t address) {
  for (Guarded& g : guarded) {
    std::uintptr_t begin = g.begin.load();
    if (begin != 0 && begin <= address && address < g.end.load()) return &g;
  }
  return nullptr;
}

// A read past the end of a file that was cut shorter: zeros take the place of the lost pages,
// from the page read to the end of the mapping, and the read is made again.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (Guarded* g = GuardOf(address)) {
    const std::uintptr_t page = address / PageSize() * PageSize();
    void* zeros = ::mmap(reinterpret_cast<void*>(page), g->end.load() - page,
                         PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      g->cut.store(true);
      return;
    }
  }
  // Not a mapping of ours: as it would have gone without this handler.
  if (previousAction.sa_flags & SA_SIGINFO) {
    previousAction.sa_sigaction(signal, info, context);
    return;
  }
  if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);  // the read is made again and ends the process as before
}

bool InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGBUS, &action, &previousAction) == 0;
}

}  // namespace

LargeBuffer MapFile(int fd, std::size_t size) {
  static const bool handled = InstallHandler();
  if (!handled || size == 0) return {};
  std::lock_guard<std::mutex> lock(claiming);
  Guarded* slot = nullptr;
  for (Guarded& g : guarded) {
    if (g.begin.load() == 0) {
      slot = &g;
      break;
    }
  }
  if (slot == nullptr) return {};  // read instead
  // Without the file kept open, a change could not be told: read instead. Looked at before the
  // mapping, so that a write between the two counts as a change.
  struct stat info {};
  const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) return {};
  void* data = ::fstat(fd, &info) == 0
                   ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0)
                   : MAP_FAILED;
  if (data == MAP_FAILED) {
    ::close(kept);
    return {};
  }
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  slot->file = kept;
  slot->size = size;
  slot->modified = info.st_mtim;
  slot->cut.store(false);
  slot->end.store(begin + RoundUpToPage(size));
  slot->begin.store(begin);
  return LargeBuffer(static_cast<char*>(data), LargeBufferRelease{size, true});
}

bool MappedFileWasCut(const char* data) {
  const Guarded* g = GuardOf(reinterpret_cast<std::uintptr_t>(data));
  return g != nullptr && g->cut.load();
}

bool MappedFileChanged(const char* data) {
  const Guarded* g = GuardOf(reinterpret_cast<std::uintptr_t>(data));
  if (g == nullptr) return false;
  if (g->cut.load()) return true;
  // A file that cannot be looked at any more may have changed.
  struct stat info {};
  if (::fstat(g->file, &info) != 0) return true;
  return static_cast<std::uintmax_t>(info.st_size) != g->size ||
         info.st_mtim.tv_sec != g->modified.tv_sec || info.st_mtim.tv_nsec != g->modified.tv_nsec;
}

void ReleaseMappedPages(const char* begin, const char* end) {
  const auto from = reinterpret_cast<std::uintptr_t>(begin);
  const auto to = reinterpret_cast<std::uintptr_t>(end);
  // Other memory would lose its bytes: only a range within one mapping goes.
  const Guarded* g = GuardOf(from);
  if (g == nullptr || to <= from || to > g->end.load() || g->cut.load()) return;
  const std::uintptr_t first = RoundUpToPage(from);
  const std::uintptr_t last = to / PageSize() * PageSize();
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

namespace {

// The kernel's default reach around a page fault.
constexpr std::uintptr_t kFaultAround = 64 << 10;

// The bytes reading [data, data + size) of the mapping `g` brought in: the reach around a fault
// on both sides, within the mapping.
std::pair<std::uintptr_t, std::uintptr_t> BroughtIn(const Guarded& g, const char* data,
                                                    std::size_t size) {
  const auto from = reinterpret_cast<std::uintptr_t>(data) / kFaultAround * kFaultAround;
  const auto to =
      (reinterpret_cast<std::uintptr_t>(data) + size + kFaultAround - 1) / kFaultAround *
      kFaultAround;
  return {std::max(g.begin.load(), from), std::min(g.end.load(), to)};
}

}  // namespace

void ReleaseMappedPagesAround(std::string_view bytes) {
  const Guarded* g = GuardOf(reinterpret_cast<std::uintptr_t>(bytes.data()));
  if (g == nullptr) return;
  const auto [from, to] = BroughtIn(*g, bytes.data(), bytes.size());
  ReleaseMappedPages(reinterpret_cast<const char*>(from), reinterpret_cast<const char*>(to));
}

void MappedReadSpan::Add(std::string_view bytes) {
  const Guarded* g = GuardOf(reinterpret_cast<std::uintptr_t>(bytes.data()));
  if (g == nullptr) return;
  if (g->begin.load() != mappingBegin_) {
    Release();
    mappingBegin_ = g->begin.load();
  }
  const auto [from, to] = BroughtIn(*g, bytes.data(), bytes.size());
  if (from_ == to_) {
    from_ = from;
    to_ = to;
  } else {
    from_ = std::min(from_, from);
    to_ = std::max(to_, to);
  }
}

void MappedReadSpan::Release() {
  if (from_ < to_)
    ReleaseMappedPages(reinterpret_cast<const char*>(from_), reinterpret_cast<const char*>(to_));
  from_ = to_ = 0;
}

std::string_view MappedFileHolding(const char* within) {
  const Guarded* g = GuardOf(reinterpret_cast<std::uintptr_t>(within));
  if (g == nullptr) return {};
  const std::uintptr_t begin = g->begin.load();
  return {reinterpret_cast<const char*>(begin), g->end.load() - begin};
}

void ReleaseMappedFile(const char* within) {
  if (const Guarded* g = GuardOf(reinterpret_cast<std::uintptr_t>(within))) {
    ReleaseMappedPages(reinterpret_cast<const char*>(g->begin.load()),
                       reinterpret_cast<const char*>(g->end.load()));
  }
}

void UnmapFile(char* data, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  {
    std::lock_guard<std::mutex> lock(claiming);
    for (Guarded& g : guarded) {
      if (g.begin.load() != begin) continue;
      g.begin.store(0);
      if (g.file >= 0) ::close(g.file);
      g.file = -1;
    }
  }
  ::munmap(data, RoundUpToPage(size));
}

}  // namespace quorvel
