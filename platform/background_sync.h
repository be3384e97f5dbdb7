// Stores a file's data on disk from a thread of its own while the file is still being written.
// A disk that keeps what it is given in a cache of its own stores that cache only when it is
// flushed, and the flush then takes as long as all the data given it since the last one: one
// flush at the end of a long write waits for all of it. Flushed as the writing goes, the last
// flush has only the last of it to store.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvel {

class BackgroundSync {
 public:
  BackgroundSync() = default;
  ~BackgroundSync() { Stop(); }
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

  // Asks for a flush of what has been written to `fd` so far: at once, or after the one under
  // way. The first request starts the thread; where none can be started, nothing is flushed
  // here and the last flush does it all.
  void Request(int fd);
  // Waits for the flush under way and ends the thread; `fd` may be closed afterwards. Returns
  // the error number of the first flush that failed since the thread started, or 0. A flush
  // asked for and not yet begun is left to the caller's own last flush.
  int Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  int fd_ = -1;
  bool requested_ = false;
  bool stopping_ = false;
  bool noThread_ = false;  // starting the thread failed: no more tries until Stop
  int error_ = 0;
};

}  // namespace quorvel
