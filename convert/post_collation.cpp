#include "convert/post_collation.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "convert/parallel.h"
#include "platform/mapped_file.h"

namespace quorvel {

namespace {

// A number text of digits followed by "<>" as a key whose integer order is the collation order
// of such texts: the digits sort as 0 to 9 and the "<" behind a shorter text sorts before any
// digit, so 10000 < 100000 < 10001. Each of ten places holds 0 (past the end) or digit + 1.
constexpr std::uint64_t kNoKey = UINT64_MAX;
constexpr std::size_t kKeyPlaces = 10;
constexpr unsigned kKeyBits = 36;  // 11^10 < 2^36

// The key of the digits [digits, digits + places), or kNoKey when there are more than ten.
std::uint64_t DigitsKey(const char* digits, std::size_t places) {
  if (places == 0 || places > kKeyPlaces) return kNoKey;
  std::uint64_t key = 0;
  for (std::size_t k = 0; k < places; ++k)
    key = key * 11 + static_cast<std::uint64_t>(digits[k] - '0' + 1);
  for (; places < kKeyPlaces; ++places) key *= 11;
  return key;
}

std::uint64_t NumberKey(std::string_view line, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
    if (pos - start == kKeyPlaces) return kNoKey;
    ++pos;
  }
  if (line.substr(pos, 2) != "<>") return kNoKey;
  const std::uint64_t key = DigitsKey(line.data() + start, pos - start);
  pos += 2;
  return key;
}

// The key of a number's five-digit form; none for a negative number, whose form begins with "-".
std::uint64_t ValueKey(std::int32_t value) {
  if (value < 0) return kNoKey;
  char digits[kKeyPlaces];
  std::size_t places = 0;
  for (std::uint32_t rest = static_cast<std::uint32_t>(value); rest != 0 || places < 5; rest /= 10)
    digits[places++] = static_cast<char>('0' + rest % 10);
  std::reverse(digits, digits + places);
  return DigitsKey(digits, places);
}

// The key of a number's value: every value has one, in the order of the values.
std::uint64_t ValueOrderKey(std::int32_t value) {
  return static_cast<std::uint32_t>(value) ^ 0x80000000u;
}

struct LeadingKeys {
  std::uint64_t number = kNoKey;
  std::uint64_t parent = kNoKey;
};

LeadingKeys KeysOf(const PostLine& post) {
  LeadingKeys keys;
  keys.number = ValueKey(post.number);
  if (keys.number != kNoKey) keys.parent = ValueKey(post.parent);
  return keys;
}

LeadingKeys KeysOf(std::string_view line) {
  LeadingKeys keys;
  std::size_t pos = 0;
  keys.number = NumberKey(line, pos);
  if (keys.number != kNoKey) keys.parent = NumberKey(line, pos);
  return keys;
}

std::optional<int> CompareKeys(const LeadingKeys& a, const LeadingKeys& b) {
  if (a.number == kNoKey || b.number == kNoKey) return std::nullopt;
  if (a.number != b.number) return a.number < b.number ? -1 : 1;
  if (a.parent == kNoKey || b.parent == kNoKey || a.parent == b.parent) return std::nullopt;
  return a.parent < b.parent ? -1 : 1;
}

// A key (36 bits) and the item's index (28 bits) make one item.
constexpr unsigned kIndexBits = 64 - kKeyBits;
constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;

// Sorts the items by their keys; equal keys stay in the order they have. Three stable passes of
// 12 bits, each shared among `workers`: every worker counts the digits of its range, and a
// digit's items then go, range by range, after those of the smaller digits, which keeps the
// order one walk would give.
void SortItems(std::vector<std::uint64_t>& items, unsigned workers) {
  constexpr std::size_t kDigits = 4096;
  workers = std::max(1u, workers);
  std::vector<std::uint64_t> spare;
  ResizeSharingFirstTouches(spare, items.size(), workers);
  std::vector<std::size_t> starts(kDigits * workers);
  for (unsigned shift = kIndexBits; shift < 64; shift += 12) {
    std::fill(starts.begin(), starts.end(), 0);
    ForEachRange(items.size(), workers, [&](std::size_t begin, std::size_t end, unsigned w) {
      std::size_t* counts = starts.data() + w * kDigits;
      for (std::size_t i = begin; i < end; ++i) ++counts[(items[i] >> shift) & (kDigits - 1)];
    });
    std::size_t total = 0;
    for (std::size_t d = 0; d < kDigits; ++d) {
      for (unsigned w = 0; w < workers; ++w) {
        const std::size_t count = starts[w * kDigits + d];
        starts[w * kDigits + d] = total;
        total += count;
      }
    }
    ForEachRange(items.size(), workers, [&](std::size_t begin, std::size_t end, unsigned w) {
      std::size_t* next = starts.data() + w * kDigits;
      for (std::size_t i = begin; i < end; ++i)
        spare[next[(items[i] >> shift) & (kDigits - 1)]++] = items[i];
    });
    items.swap(spare);
  }
}

// Posts of runs of one number whose pages are handed back in one call.
constexpr std::size_t kPostsPerRelease = 256;

// The runs of two or more sorted items with one key, as [begin, end) pairs.
std::vector<std::pair<std::size_t, std::size_t>> RunsOfOneKey(
    const std::vector<std::uint64_t>& items) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t run = 0; run < items.size();) {
    std::size_t end = run + 1;
    while (end < items.size() && items[end] >> kIndexBits == items[run] >> kIndexBits) ++end;
    if (end - run > 1) runs.emplace_back(run, end);
    run = end;
  }
  return runs;
}

}  // namespace

std::optional<int> CompareLeadingNumbers(std::string_view a, std::string_view b) {
  return CompareKeys(KeysOf(a), KeysOf(b));
}

PostLineOrder::PostLineOrder(const std::string& collationLocale, const CodePage& codePage)
    : collator_(collationLocale, codePage) {}

void PostLineOrder::Sort(std::vector<std::string_view>& lines) const {
  const std::size_t count = lines.size();
  auto fullOrder = [this](std::string_view a, std::string_view b) {
    if (auto decided = CompareLeadingNumbers(a, b)) return *decided < 0;
    return collator_.Compare(a, b) < 0;
  };
  // Every line normally starts with a post number that a key orders: the keys are sorted alone,
  // then each run of lines with the same number is put in the full order.
  std::vector<std::uint64_t> items(count);
  bool unnumbered = false;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t pos = 0;
    std::uint64_t key = NumberKey(lines[i], pos);
    if (key == kNoKey) unnumbered = true;
    items[i] = key << kIndexBits | i;
  }
  if (count >> kIndexBits != 0 || unnumbered) {
    // A post number such as "-00005" is placed by the collation alone (and so is every line of
    // a list too long for the items).
    std::sort(lines.begin(), lines.end(), fullOrder);
    return;
  }
  SortItems(items, 1);
  std::vector<std::string_view> sorted(count);
  for (std::size_t i = 0; i < count; ++i) sorted[i] = lines[items[i] & kIndexMask];
  for (auto [begin, end] : RunsOfOneKey(items))
    std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(begin),
              sorted.begin() + static_cast<std::ptrdiff_t>(end), fullOrder);
  lines = std::move(sorted);
}

void PostLineOrder::Sort(std::vector<PostLine>& posts, unsigned workerThreads,
                         NumberOrder numbers) const {
  const std::size_t count = posts.size();
  const unsigned workers = WorkerCount(count, workerThreads);
  const bool byValue = numbers == NumberOrder::Value;
  std::vector<std::uint64_t> items;
  ResizeSharingFirstTouches(items, count, workers);
  std::vector<char> unnumberedIn(workers, 0);  // a flag for each worker's range
  ForEachRange(count, workers, [&](std::size_t begin, std::size_t end, unsigned w) {
    for (std::size_t i = begin; i < end; ++i) {
      std::uint64_t key = byValue ? ValueOrderKey(posts[i].number) : ValueKey(posts[i].number);
      if (key == kNoKey) unnumberedIn[w] = 1;
      items[i] = key << kIndexBits | i;
    }
  });
  const bool unnumbered =
      std::find(unnumberedIn.begin(), unnumberedIn.end(), 1) != unnumberedIn.end();
  if (count >> kIndexBits != 0 || unnumbered) {
    // As for lines: the collation alone, of the lines' texts (after the values when they come
    // first).
    std::string first, second;
    std::sort(posts.begin(), posts.end(), [&](const PostLine& a, const PostLine& b) {
      if (byValue && a.number != b.number) return a.number < b.number;
      if (auto decided = CompareKeys(KeysOf(a), KeysOf(b))) return *decided < 0;
      first.clear();
      second.clear();
      AppendPostLineText(first, a);
      AppendPostLineText(second, b);
      return collator_.Compare(first, second) < 0;
    });
    return;
  }
  SortItems(items, workers);
  std::vector<PostLine> sorted;
  ResizeSharingFirstTouches(sorted, count, workers);
  ForEachRange(count, workers, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) sorted[i] = posts[items[i] & kIndexMask];
  });
  const std::vector<std::pair<std::size_t, std::size_t>> runs = RunsOfOneKey(items);
  std::vector<std::uint64_t>().swap(items);
  posts = std::move(sorted);
  if (runs.empty()) return;
  // The runs are independent of each other. Each post of a run is widened once, not once for
  // each comparison; the run is sorted as the lines of the list would be.
  const unsigned runWorkers =
      static_cast<unsigned>(std::min<std::size_t>(workers, runs.size()));
  ForEachRange(runs.size(), runWorkers, [&](std::size_t begin, std::size_t end, unsigned) {
    LocaleCollator::Preparer preparer(collator_);
    std::string text;
    std::vector<CollationText> texts;
    std::vector<LeadingKeys> keys;
    std::vector<std::size_t> order;
    std::vector<PostLine> run;
    MappedReadSpan read;
    std::size_t readSinceRelease = 0;
    for (std::size_t r = begin; r < end; ++r) {
      const auto [first, last] = runs[r];
      const std::size_t size = last - first;
      texts.resize(size);
      keys.resize(size);
      order.resize(size);
      for (std::size_t k = 0; k < size; ++k) {
        text.clear();
        AppendPostLineText(text, posts[first + k]);
        preparer.Prepare(text, texts[k]);
        // The rest is not read again here: its pages go back to the page cache, those of a few
        // hundred posts at a time.
        read.Add(posts[first + k].rest);
        if (++readSinceRelease == kPostsPerRelease) {
          read.Release();
          readSinceRelease = 0;
        }
        keys[k] = KeysOf(posts[first + k]);
        order[k] = k;
      }
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (auto decided = CompareKeys(keys[a], keys[b])) return *decided < 0;
        return collator_.Compare(texts[a], texts[b]) < 0;
      });
      run.assign(posts.begin() + static_cast<std::ptrdiff_t>(first),
                 posts.begin() + static_cast<std::ptrdiff_t>(last));
      for (std::size_t k = 0; k < size; ++k) posts[first + k] = run[order[k]];
    }
  });
}

}  // namespace quorvel
