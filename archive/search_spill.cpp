#include "archive/search_spill.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "convert/errors.h"

namespace quorvel::archive {

SpilledKeys::SpilledKeys(int fd, std::string path, std::uint32_t bands)
    : fd_(fd), path_(std::move(path)), bands_(bands) {}

SpilledKeys::~SpilledKeys() { ::close(fd_); }

void SpilledKeys::Store(KeyLists& part, std::uint64_t order) {
  const std::vector<std::uint64_t> sizes = part.SpillSizes(bands_);
  std::uint64_t total = 0;
  for (std::uint64_t size : sizes) total += size;
  const std::uint64_t base = end_.fetch_add(total);
  Part stored{order, std::vector<std::uint64_t>(bands_ + 1)};
  std::vector<std::uint64_t> at(bands_);
  std::uint64_t offset = 0;
  for (std::uint32_t place = 0; place < bands_; ++place) {
    at[place] = offset;
    stored.starts[place] = base + offset;
    offset += sizes[place];
  }
  stored.starts[bands_] = base + total;
  const auto bytes = std::make_unique_for_overwrite<char[]>(total);
  part.SpillInto(bands_, bytes.get(), at);
  part.DropLists();
  for (std::uint64_t done = 0; done < total;) {
    const ssize_t wrote =
        ::pwrite(fd_, bytes.get() + done, total - done, static_cast<off_t>(base + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw StreamWriteError(path_, wrote < 0 ? errno : ENOSPC);
    done += static_cast<std::uint64_t>(wrote);
  }
  const std::lock_guard<std::mutex> lock(partsMutex_);
  parts_.push_back(std::move(stored));
  sorted_ = false;
}

void SpilledKeys::Read(std::uint32_t band, std::uint32_t bands, std::string& buffer,
                       const std::function<void(std::string_view)>& each) {
  {
    const std::lock_guard<std::mutex> lock(partsMutex_);
    if (!sorted_)
      std::sort(parts_.begin(), parts_.end(),
                [](const Part& a, const Part& b) { return a.order < b.order; });
    sorted_ = true;
  }
  // The places of the band's keys' bands stand together: those of its bits in reverse, then
  // any of the rest.
  const std::uint32_t width = bands_ / bands;
  const std::uint32_t first = SpillPlace(band, bands) * width;
  for (const Part& part : parts_) {
    const std::uint64_t from = part.starts[first], to = part.starts[first + width];
    if (from == to) continue;
    buffer.resize(to - from);
    for (std::uint64_t done = 0; done < to - from;) {
      const ssize_t got = ::pread(fd_, buffer.data() + done, to - from - done,
                                  static_cast<off_t>(from + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw StreamWriteError(path_, got < 0 ? errno : EIO);
      done += static_cast<std::uint64_t>(got);
    }
    each(buffer);
  }
}

}  // namespace quorvel::archive
