// Splitting the lines of a pass among worker threads. Workers never talk to the run's host:
// whatever a pass shows is shown by the calling thread, in line order. The threads are started
// when first needed and kept for the process; when no thread can be started, the work is done on
// the calling thread instead.
#pragma once

#include <cstddef>
#include <functional>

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

// Walks [0, count) in batches of `batchSize`: build(slot, first, end) prepares a batch in one of
// two slots (0 or 1), and emit(slot, first, end) then hands it on, on the calling thread, while
// the next batch is built on another. Emit returns false to end the walk after its batch.
void ForEachBatch(std::size_t count, std::size_t batchSize,
                  const std::function<void(unsigned, std::size_t, std::size_t)>& build,
                  const std::function<bool(unsigned, std::size_t, std::size_t)>& emit);

}  // namespace quorvel
