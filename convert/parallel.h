// Splitting the lines of a pass among worker threads. Workers never talk to the run's host:
// whatever a pass shows is shown afterwards, in line order, by the calling thread.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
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

}  // namespace quorvel
