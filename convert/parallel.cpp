#include "convert/parallel.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/processors.h"

namespace quorvel {

namespace {

constexpr std::size_t kLinesPerWorker = 8192;
constexpr unsigned kMaxWorkers = 8;

}  // namespace

unsigned WorkerCount(std::size_t count, unsigned requested) {
  if (count == 0) return 1;
  if (requested > 0) return static_cast<unsigned>(std::min<std::size_t>(requested, count));
  // Twice the processors: part of a worker's time goes to first touches of memory, and on few
  // processors the extra workers keep them busy meanwhile.
  unsigned processors = 2 * UsableProcessors();
  std::size_t useful = std::max<std::size_t>(1, count / kLinesPerWorker);
  return static_cast<unsigned>(std::min<std::size_t>({processors, kMaxWorkers, useful}));
}

void ForEachRange(std::size_t count, unsigned workers,
                  const std::function<void(std::size_t, std::size_t, unsigned)>& work) {
  workers = std::max(1u, workers);
  std::vector<std::exception_ptr> failures(workers);
  auto range = [&](unsigned w) {
    std::size_t begin = count * w / workers;
    std::size_t end = count * (w + 1) / workers;
    try {
      work(begin, end, w);
    } catch (...) {
      failures[w] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  unsigned started = 1;  // ranges given to a thread, the calling thread's included
  try {
    for (; started < workers; ++started) threads.emplace_back(range, started);
  } catch (const std::system_error&) {
    // The ranges that found no thread are done below, on this one.
  }
  range(0);
  for (unsigned w = started; w < workers; ++w) range(w);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void ForEachBatch(std::size_t count, std::size_t batchSize,
                  const std::function<void(unsigned, std::size_t, std::size_t)>& build,
                  const std::function<bool(unsigned, std::size_t, std::size_t)>& emit) {
  if (count == 0) return;
  batchSize = std::max<std::size_t>(1, batchSize);
  build(0, 0, std::min(count, batchSize));
  unsigned slot = 0;
  for (std::size_t first = 0; first < count;) {
    const std::size_t end = std::min(count, first + batchSize);
    const std::size_t nextEnd = std::min(count, end + batchSize);
    std::thread builder;
    std::exception_ptr buildFailure;
    if (end < count) {
      try {
        builder = std::thread([&, end, nextEnd] {
          try {
            build(1 - slot, end, nextEnd);
          } catch (...) {
            buildFailure = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        // Built below, after the emit, on this thread.
      }
    }
    bool goOn = false;
    try {
      goOn = emit(slot, first, end);
    } catch (...) {
      if (builder.joinable()) builder.join();
      throw;
    }
    const bool builtAside = builder.joinable();
    if (builtAside) builder.join();
    if (!goOn || end >= count) return;
    if (buildFailure) std::rethrow_exception(buildFailure);
    if (!builtAside) build(1 - slot, end, nextEnd);
    slot = 1 - slot;
    first = end;
  }
}

}  // namespace quorvel
