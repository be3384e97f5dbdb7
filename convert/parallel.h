// Splitting the lines of a pass among worker threads. Workers never talk to the run's host:
// whatever a pass shows is shown by the calling thread, in line order. The threads are started
// when first needed and kept for the process; when no thread can be started, the work is done on
// the calling thread instead.
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <vector>

namespace quorvel {

// How many workers a pass over `count` lines uses: `requested` when set (tests), else two per
// usable processor up to eight, and one for short lists, where threads would cost more than
// they save.
unsigned WorkerCount(std::size_t count, unsigned requested);

// Calls work(begin, end, worker) for `workers` contiguous ranges that cover [0, count), the
// first on the calling thread, and waits for all. An exception that escapes a range is rethrown
// here, the one of the earliest range first.
void ForEachRange(std::size_t count, unsigned workers,
                  const std::function<void(std::size_t, std::size_t, unsigned)>& work);

// Runs here() on the calling thread and aside() on a worker at the same time, when `workers`
// allows more than one; else one after the other. Exceptions as for ForEachRange.
void RunBeside(unsigned workers, const std::function<void()>& here,
               const std::function<void()>& aside);

// Writes to every page of [begin, begin + size), `workers` threads side by side: the kernel
// clears each fresh page a process touches first, which one thread alone would wait for.
void TouchPages(char* begin, std::size_t size, unsigned workers);

// Sizes `items` to `count` elements, the memory of the new ones touched first by `workers`
// threads (TouchPages) before they are set, in one pass, to their default.
template <typename T>
void ResizeSharingFirstTouches(std::vector<T>& items, std::size_t count, unsigned workers) {
  static_assert(std::is_trivially_copyable_v<T>);
  items.reserve(count);
  if (count > items.size()) {
    TouchPages(reinterpret_cast<char*>(items.data() + items.size()),
               (count - items.size()) * sizeof(T), workers);
  }
  items.resize(count);
}

// Walks [0, count) in batches of `batchSize`: build(slot, first, end) prepares a batch in one of
// two slots (0 or 1), and emit(slot, first, end) then hands it on, on the calling thread, while
// the next batch is built on another. Emit returns false to end the walk after its batch.
void ForEachBatch(std::size_t count, std::size_t batchSize,
                  const std::function<void(unsigned, std::size_t, std::size_t)>& build,
                  const std::function<bool(unsigned, std::size_t, std::size_t)>& emit);

// Walks [0, count) in chunks of `chunkSize`, built out of order and handed on in order: up to
// `workers` threads (the calling thread is worker 0) each claim the next chunk and call
// build(worker, slot, first, end) to prepare it in one of `slots` slots; the calling thread calls
// emit(slot, first, end) for the chunks strictly one after the other, and builds chunks itself
// while the next one is not ready. A slot is used again only once its chunk is handed on. Emit
// returns false to end the walk after its chunk: the chunks behind it are then not handed on.
// An exception that escapes build is rethrown where its chunk would have been handed on.
void ForEachChunkInOrder(
    std::size_t count, std::size_t chunkSize, unsigned workers, unsigned slots,
    const std::function<void(unsigned, unsigned, std::size_t, std::size_t)>& build,
    const std::function<bool(unsigned, std::size_t, std::size_t)>& emit);

}  // namespace quorvel
