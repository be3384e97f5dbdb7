// The search index's key lists between the pass that reads the posts and the one that writes
// the lists' files, kept in a scratch file without a name in the archive's folder: held whole,
// the lists of a large log take more memory than the log. The lists of each window of posts are
// stored in bands of their keys' hashes, so that those of a band are read back and joined, and
// its files written, a few bands at a time. Workers store the lists of their parts of the posts
// as they go.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "archive/search_index.h"

namespace quorvel::archive {

class SpilledKeys {
 public:
  // `fd`, opened for reading and writing and empty, is closed here; `path` names the folder it
  // is in, for messages. `bands` is a power of two.
  SpilledKeys(int fd, std::string path, std::uint32_t bands);
  ~SpilledKeys();
  SpilledKeys(const SpilledKeys&) = delete;
  SpilledKeys& operator=(const SpilledKeys&) = delete;

  std::uint32_t Bands() const { return bands_; }
  // Stores the lists of `part` (flushed) and frees them; `order` tells its posts' place among
  // those of the other parts: less for earlier posts. Several threads may store at once.
  void Store(KeyLists& part, std::uint64_t order);
  // Calls each() with the records of the keys of band `band` of `bands` (a power of two, at
  // most Bands()), part by part in the order of their posts; `buffer` is the caller's room for
  // them. Once all parts are stored; several threads may read at once.
  void Read(std::uint32_t band, std::uint32_t bands, std::string& buffer,
            const std::function<void(std::string_view)>& each);

 private:
  int fd_;
  std::string path_;
  std::uint32_t bands_;
  std::atomic<std::uint64_t> end_{0};
  struct Part {
    std::uint64_t order;
    // Where the records of each band's place (SpillPlace) start, and their end.
    std::vector<std::uint64_t> starts;
  };
  std::mutex partsMutex_;
  std::vector<Part> parts_;
  bool sorted_ = false;
};

}  // namespace quorvel::archive
