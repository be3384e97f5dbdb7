#include "convert/parallel.h"

#include <algorithm>
#include <thread>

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
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(range, w);
  range(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace quorvel
