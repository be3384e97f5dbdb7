#include "platform/background_sync.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvel {

void BackgroundSync::Request(int fd) {
  if (noThread_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
    requested_ = true;
  }
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&BackgroundSync::Run, this);
    } catch (const std::system_error&) {
      // A system out of threads: the writing goes on, and its last flush stores all of it.
      noThread_ = true;
      std::lock_guard<std::mutex> lock(mutex_);
      requested_ = false;
      return;
    }
  }
  wake_.notify_one();
}

int BackgroundSync::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const int error = error_;
  fd_ = -1;
  requested_ = stopping_ = noThread_ = false;
  error_ = 0;
  return error;
}

void BackgroundSync::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return requested_ || stopping_; });
    if (stopping_) return;
    requested_ = false;
    const int fd = fd_;
    lock.unlock();
    // Only the data: the file's size and blocks are stored by the last flush, which also
    // stores whatever was written after this one began.
    const int error = ::fdatasync(fd) == 0 ? 0 : errno;
    lock.lock();
    if (error != 0 && error_ == 0) error_ = error;
  }
}

}  // namespace quorvel
