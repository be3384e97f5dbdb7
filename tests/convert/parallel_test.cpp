// The ordered walk of chunks: built by several threads out of order, handed on strictly in order,
// a slot never built over before its chunk is handed on, and an end or failure that stops the
// walk where a single walk would stop.
#include "convert/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// The slot count runs from one, where a chunk must be handed on before the next can be built, to
// more slots than there are chunks. All numbers must be above zero, since the test divides by
// chunkSize and sizes its tables by the rest.
struct ChunkCase {
  std::size_t count;
  std::size_t chunkSize;
  unsigned workers;
  unsigned slots;
};

class ChunkInOrder : public ::testing::TestWithParam<ChunkCase> {};

// The build callback notes which chunk it put in which slot, and the handing-on callback checks
// that note and clears it. Faults are collected as texts and judged after the walk, so a wrong
// step on a worker thread doesn't stop the run half way.
TEST_P(ChunkInOrder, EveryChunkIsBuiltOnceAndHandedOnInOrder) {
  const ChunkCase c = GetParam();
  // Rounds up, so a short last chunk counts: 1000 lines by 7 give 1006 / 7 = 143 chunks, the last
  // holding the 6 lines from 994.
  const std::size_t chunks = (c.count + c.chunkSize - 1) / c.chunkSize;
  // What each slot holds: the first line of the chunk built into it, or none once handed on.
  constexpr std::size_t kEmpty = SIZE_MAX;
  std::vector<std::size_t> slotHolds(c.slots, kEmpty);
  std::vector<int> builtTimes(chunks, 0);
  // One counter for each worker number, above zero while a build with that number runs. They are
  // atomic because they are changed outside the mutex.
  std::vector<std::atomic<int>> busy(c.workers);
  std::mutex mutex;
  std::vector<std::string> faults;
  std::vector<std::size_t> handedOn;
  // Takes the mutex itself, so it must not be called where the mutex is already held; the locked
  // blocks below push to faults directly for that reason.
  auto fault = [&](std::string text) {
    std::lock_guard<std::mutex> lock(mutex);
    faults.push_back(std::move(text));
  };
  ForEachChunkInOrder(
      c.count, c.chunkSize, c.workers, c.slots,
      [&](unsigned worker, unsigned slot, std::size_t first, std::size_t end) {
        // Leaves before busy or slotHolds is indexed with a number beyond its end.
        if (worker >= c.workers || slot >= c.slots) return fault("worker or slot out of range");
        // The old value counts: anything but 0 means another build with this worker number hasn't
        // reached its decrement yet.
        if (busy[worker]++ != 0) fault("one worker on two threads at once");
        // Some work, unevenly, so that chunks end out of order.
        std::this_thread::sleep_for(std::chrono::microseconds((first / c.chunkSize) % 3 * 200));
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (slotHolds[slot] != kEmpty) faults.push_back("a slot built over before handed on");
          slotHolds[slot] = first;
          ++builtTimes[first / c.chunkSize];
          // The last chunk is cut at count: with 1000 lines by 7, the one starting at 994 must end
          // at 1000, not 1001.
          if (end != std::min(c.count, first + c.chunkSize)) faults.push_back("wrong chunk end");
        }
        --busy[worker];
      },
      [&](unsigned slot, std::size_t first, std::size_t end) {
        std::lock_guard<std::mutex> lock(mutex);
        // A mismatch means the slot was built over, or that the chunk was handed on before its
        // build had finished.
        if (slotHolds[slot] != first) faults.push_back("handed on a slot that holds another chunk");
        // Frees the slot before the callback returns, because a worker may build the next chunk
        // into it from then on.
        slotHolds[slot] = kEmpty;
        if (end <= first) faults.push_back("an empty chunk");
        handedOn.push_back(first);
        return true;
      });
  // The message is evaluated only on failure, so front() isn't called on an empty list.
  EXPECT_TRUE(faults.empty()) << faults.front();
  // Stops the test on a wrong count, which keeps the loop below from reading past the end of
  // handedOn.
  ASSERT_EQ(handedOn.size(), chunks);
  for (std::size_t k = 0; k < chunks; ++k) {
    EXPECT_EQ(handedOn[k], k * c.chunkSize);
    EXPECT_EQ(builtTimes[k], 1) << "chunk " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunkInOrder,
                         ::testing::Values(ChunkCase{1, 512, 1, 4}, ChunkCase{1000, 7, 1, 1},
                                           ChunkCase{1000, 7, 4, 1}, ChunkCase{1000, 7, 4, 10},
                                           ChunkCase{1001, 10, 8, 3}, ChunkCase{30, 10, 8, 18}),
                         [](const ::testing::TestParamInfo<ChunkCase>& param_info) {
                           const ChunkCase& c = param_info.param;
                           return std::to_string(c.count) + "By" + std::to_string(c.chunkSize) +
                                  "With" + std::to_string(c.workers) + "Workers" +
                                  std::to_string(c.slots) + "Slots";
                         });

TEST(ChunkInOrderEnd, AFalseFromTheHandingOnEndsTheWalkAfterItsChunk) {
  for (unsigned workers : {1u, 3u}) {
    std::vector<std::size_t> handedOn;
    ForEachChunkInOrder(
        100, 10, workers, 4, [](unsigned, unsigned, std::size_t, std::size_t) {},
        [&](unsigned, std::size_t first, std::size_t) {
          // Recorded before the answer is given, so chunk 40, which answers false, is still in the
          // expected list while 50 is not.
          handedOn.push_back(first);
          return first < 40;
        });
    EXPECT_EQ(handedOn, (std::vector<std::size_t>{0, 10, 20, 30, 40})) << workers << " workers";
  }
}

TEST(ChunkInOrderEnd, AFailedBuildIsRethrownWhereItsChunkWouldBeHandedOn) {
  for (unsigned workers : {1u, 3u}) {
    std::vector<std::size_t> handedOn;
    EXPECT_THROW(ForEachChunkInOrder(
                     100, 10, workers, 4,
                     [](unsigned, unsigned, std::size_t first, std::size_t) {
                       // With three workers this chunk can fail while earlier ones still wait to
                       // be handed on; the failure must be held back until chunks 0 to 40 have
                       // gone out.
                       if (first == 50) throw std::runtime_error("cannot build");
                     },
                     [&](unsigned, std::size_t first, std::size_t) {
                       handedOn.push_back(first);
                       return true;
                     }),
                 std::runtime_error);
    EXPECT_EQ(handedOn, (std::vector<std::size_t>{0, 10, 20, 30, 40})) << workers << " workers";
  }
}

// Chunk 200 is the 21st of 100, so plenty of work is left when the handing on throws. The
// callbacks refer to locals of this test, so a worker that outlived the call would touch dead
// variables.
TEST(ChunkInOrderEnd, AFailureWhileHandingOnReachesTheCallerOnceTheWorkersStopped) {
  std::atomic<int> building{0};
  std::atomic<bool> builtAfterTheEnd{false};
  std::atomic<bool> ended{false};
  EXPECT_THROW(ForEachChunkInOrder(
                   1000, 10, 4, 6,
                   [&](unsigned, unsigned, std::size_t, std::size_t) {
                     ++building;
                     if (ended) builtAfterTheEnd = true;
                     --building;
                   },
                   [&](unsigned, std::size_t first, std::size_t) -> bool {
                     if (first == 200) throw std::runtime_error("cannot write");
                     return true;
                   }),
               std::runtime_error);
  // Set only after the call has returned, so a build that sees it true began too late. The sleep
  // below gives such a straggler time to show itself.
  ended = true;
  EXPECT_EQ(building.load(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(builtAfterTheEnd.load());
}

TEST(RunBeside, BothRunTheCallersPartOnTheCallingThread) {
  for (unsigned workers : {1u, 4u}) {
    std::vector<std::string> ran;
    std::mutex mutex;
    const std::thread::id caller = std::this_thread::get_id();
    bool hereOnCaller = false;
    RunBeside(
        workers,
        [&] {
          hereOnCaller = std::this_thread::get_id() == caller;
          std::lock_guard<std::mutex> lock(mutex);
          ran.push_back("here");
        },
        [&] {
          std::lock_guard<std::mutex> lock(mutex);
          ran.push_back("aside");
        });
    EXPECT_TRUE(hereOnCaller);
    // The two parts may finish in either order, so the entries are sorted before they are
    // compared.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"aside", "here"})) << workers << " workers";
    // A failure in the part run aside must reach the caller, with one worker as with four.
    EXPECT_THROW(RunBeside(workers, [] {}, [] { throw std::runtime_error("aside fails"); }),
                 std::runtime_error);
  }
}

// Neither default is zero, so memory that was merely zeroed can't pass for a constructed item.
struct Item {
  std::uint64_t key = 7;
  std::int32_t value = -1;
};

TEST(FirstTouches, ResizingKeepsTheItemsAndGivesTheNewOnesTheirDefault) {
  for (unsigned workers : {1u, 3u, 8u}) {
    for (std::size_t count : {0u, 1u, 5000u, 300000u}) {
      std::vector<Item> items(3, Item{1, 2});
      ResizeSharingFirstTouches(items, count + 3, workers);
      ASSERT_EQ(items.size(), count + 3);
      for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(items[i].key, 1u);
      std::size_t defaults = 0;
      for (std::size_t i = 3; i < items.size(); ++i)
        defaults += items[i].key == 7 && items[i].value == -1;
      EXPECT_EQ(defaults, count) << workers << " workers";
    }
  }
}

}  // namespace
}  // namespace quorvel
