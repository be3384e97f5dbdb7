#include "convert/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/processors.h"

namespace quorvel {

namespace {

constexpr std::size_t kLinesPerWorker = 8192;
constexpr unsigned kMaxWorkers = 8;
// Threads the pool keeps at most: the builds of one batch and the writing of the batch before
// can use about this many at once. Jobs beyond them are run by the threads that wait for them.
constexpr std::size_t kMaxPoolThreads = 32;

// The threads of the passes, started when first needed and kept for the rest of the process:
// a run hands out work a batch at a time, and starting threads for each batch cost more than
// the work of a short batch. A thread that waits for its jobs runs queued jobs meanwhile, so
// work never waits for a free thread, and none is lost when no thread can be started.
class WorkerPool {
 public:
  // Counts the jobs of one caller that have not ended yet.
  struct Group {
    std::size_t pending = 0;
  };

  static WorkerPool& Get() {
    static WorkerPool pool;
    return pool;
  }

  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Queues `job`, which must not throw, as one of `group`'s.
  void Post(std::function<void()> job, Group& group) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++group.pending;
    jobs_.push_back({std::move(job), &group});
    if (jobs_.size() > idle_ && threads_.size() < kMaxPoolThreads) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        // The job waits for a thread of the pool, or for its caller.
      }
    }
    queued_.notify_one();
  }

  // Returns when every job of `group` has ended, running queued jobs meanwhile.
  void Wait(Group& group) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (group.pending > 0) {
      if (jobs_.empty()) {
        ended_.wait(lock);
        continue;
      }
      RunFirst(lock);
    }
  }

 private:
  struct Job {
    std::function<void()> work;
    Group* group;
  };

  WorkerPool() = default;

  // Runs the first queued job with the lock released; the lock is held again on return.
  void RunFirst(std::unique_lock<std::mutex>& lock) {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job.work();
    job.work = nullptr;  // what the job holds is released before its caller goes on
    lock.lock();
    if (--job.group->pending == 0) ended_.notify_all();
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      ++idle_;
      queued_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping
      RunFirst(lock);
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;  // a job was queued, or the pool stops
  std::condition_variable ended_;   // a job ended
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

unsigned WorkerCount(std::size_t count, unsigned requested) {
  if (count == 0) return 1;
  if (requested > 0) return static_cast<unsigned>(std::min<std::size_t>(requested, count));
  // Twice the processors: part of a worker's time goes to first touches of memory, and on few
  // processors the extra workers keep them busy meanwhile. Where that is more than the most,
  // one a processor: equal ranges end together only when each processor runs as many of them.
  const unsigned usable = UsableProcessors();
  const unsigned processors = 2 * usable <= kMaxWorkers ? 2 * usable : usable;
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
  if (workers > 1) {
    WorkerPool& pool = WorkerPool::Get();
    WorkerPool::Group group;
    for (unsigned w = 1; w < workers; ++w) pool.Post([&range, w] { range(w); }, group);
    range(0);
    pool.Wait(group);
  } else {
    range(0);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void RunBeside(unsigned workers, const std::function<void()>& here,
               const std::function<void()>& aside) {
  ForEachRange(2, workers > 1 ? 2 : 1, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t k = begin; k < end; ++k) k == 0 ? here() : aside();
  });
}

void TouchPages(char* begin, std::size_t size, unsigned workers) {
  constexpr std::size_t kPage = 4096;
  const std::size_t pages = (size + kPage - 1) / kPage;
  if (pages == 0) return;
  workers = static_cast<unsigned>(std::clamp<std::size_t>(workers, 1, pages));
  ForEachRange(pages, workers, [begin](std::size_t first, std::size_t end, unsigned) {
    volatile char* page = begin;
    for (std::size_t p = first; p < end; ++p) page[p * kPage] = 0;
  });
}

void ForEachBatch(std::size_t count, std::size_t batchSize,
                  const std::function<void(unsigned, std::size_t, std::size_t)>& build,
                  const std::function<bool(unsigned, std::size_t, std::size_t)>& emit) {
  if (count == 0) return;
  batchSize = std::max<std::size_t>(1, batchSize);
  build(0, 0, std::min(count, batchSize));
  WorkerPool& pool = WorkerPool::Get();
  unsigned slot = 0;
  for (std::size_t first = 0; first < count;) {
    const std::size_t end = std::min(count, first + batchSize);
    const std::size_t nextEnd = std::min(count, end + batchSize);
    WorkerPool::Group building;
    std::exception_ptr buildFailure;
    if (end < count) {
      const unsigned next = 1 - slot;
      pool.Post(
          [&, next, end, nextEnd] {
            try {
              build(next, end, nextEnd);
            } catch (...) {
              buildFailure = std::current_exception();
            }
          },
          building);
    }
    bool goOn = false;
    try {
      goOn = emit(slot, first, end);
    } catch (...) {
      pool.Wait(building);
      throw;
    }
    pool.Wait(building);
    if (!goOn || end >= count) return;
    if (buildFailure) std::rethrow_exception(buildFailure);
    slot = 1 - slot;
    first = end;
  }
}

namespace {

// The chunks of one ForEachChunkInOrder, shared by its threads under one lock.
class ChunkStream {
 public:
  ChunkStream(std::size_t chunks, unsigned slots)
      : chunks_(chunks), slots_(slots), ready_(slots, 0), failures_(slots) {}

  // Claims the next chunk for a worker, waiting while every slot is in use; false once none is
  // left or the walk has ended.
  bool ClaimWaiting(std::size_t& chunk) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ended_ && next_ < chunks_ && next_ >= emitted_ + slots_) {
      ++waitingWorkers_;
      slotFreed_.wait(lock);
      --waitingWorkers_;
    }
    if (ended_ || next_ >= chunks_) return false;
    chunk = next_++;
    return true;
  }

  // Marks the chunk built, or failed.
  void Built(std::size_t chunk, std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_[chunk % slots_] = std::move(failure);
    ready_[chunk % slots_] = 1;
    if (callerWaits_) builtOne_.notify_one();
  }

  // What the calling thread does next while it waits to hand on `chunk`.
  enum class Turn { HandOn, Build, Look };
  // HandOn once `chunk` is ready; else Build a free chunk meanwhile (in `claimed`), or Look again
  // after waiting for any build to end.
  Turn NextTurn(std::size_t chunk, std::size_t& claimed) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ready_[chunk % slots_]) return Turn::HandOn;
    if (next_ < chunks_ && next_ < emitted_ + slots_) {
      claimed = next_++;
      return Turn::Build;
    }
    callerWaits_ = true;
    builtOne_.wait(lock);
    callerWaits_ = false;
    return Turn::Look;
  }

  // The failure of a ready chunk, if its build threw.
  std::exception_ptr FailureOf(std::size_t chunk) {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_[chunk % slots_];
  }

  // The chunk is handed on: its slot may take another.
  void Emitted(std::size_t chunk) {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_[chunk % slots_] = 0;
    emitted_ = chunk + 1;
    // One slot is free: one worker can claim a chunk for it.
    if (waitingWorkers_ > 0) slotFreed_.notify_one();
  }

  // No chunk is claimed any more.
  void End() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    slotFreed_.notify_all();
  }

 private:
  const std::size_t chunks_;
  const std::size_t slots_;
  std::mutex mutex_;
  std::condition_variable slotFreed_;
  std::condition_variable builtOne_;
  std::size_t next_ = 0;     // the next chunk to claim
  std::size_t emitted_ = 0;  // chunks handed on
  std::vector<char> ready_;  // for each slot
  std::vector<std::exception_ptr> failures_;
  std::size_t waitingWorkers_ = 0;
  bool callerWaits_ = false;
  bool ended_ = false;
};

}  // namespace

void ForEachChunkInOrder(
    std::size_t count, std::size_t chunkSize, unsigned workers, unsigned slots,
    const std::function<void(unsigned, unsigned, std::size_t, std::size_t)>& build,
    const std::function<bool(unsigned, std::size_t, std::size_t)>& emit) {
  if (count == 0) return;
  chunkSize = std::max<std::size_t>(1, chunkSize);
  const std::size_t chunks = (count + chunkSize - 1) / chunkSize;
  workers = static_cast<unsigned>(std::clamp<std::size_t>(workers, 1, chunks));
  slots = std::max(1u, slots);
  ChunkStream stream(chunks, slots);
  auto buildChunk = [&](unsigned worker, std::size_t chunk) {
    std::exception_ptr failure;
    try {
      build(worker, static_cast<unsigned>(chunk % slots), chunk * chunkSize,
            std::min(count, (chunk + 1) * chunkSize));
    } catch (...) {
      failure = std::current_exception();
    }
    stream.Built(chunk, std::move(failure));
  };
  WorkerPool& pool = WorkerPool::Get();
  WorkerPool::Group group;
  for (unsigned w = 1; w < workers; ++w) {
    pool.Post(
        [&, w] {
          for (std::size_t chunk; stream.ClaimWaiting(chunk);) buildChunk(w, chunk);
        },
        group);
  }
  // The workers stop claiming and are waited for, however the walk ends.
  auto finish = [&] {
    stream.End();
    pool.Wait(group);
  };
  std::size_t claimed = 0;
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    using Turn = ChunkStream::Turn;
    for (Turn turn; (turn = stream.NextTurn(chunk, claimed)) != Turn::HandOn;) {
      if (turn == Turn::Build) buildChunk(0, claimed);
    }
    bool goOn = false;
    try {
      if (std::exception_ptr failure = stream.FailureOf(chunk)) std::rethrow_exception(failure);
      const std::size_t first = chunk * chunkSize;
      goOn = emit(static_cast<unsigned>(chunk % slots), first, std::min(count, first + chunkSize));
    } catch (...) {
      finish();
      throw;
    }
    stream.Emitted(chunk);
    if (!goOn) break;
  }
  finish();
}

}  // namespace quorvel
