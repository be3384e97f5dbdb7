#include "convert/post_order.h"

#include <algorithm>
#include <cstdint>

#include "convert/parallel.h"

namespace quorvel {

namespace {

// A number text of digits followed by "<>" as a key whose integer order is the collation order
// of such texts: the digits sort as 0 to 9 and the "<" behind a shorter text sorts before any
// digit, so 10000 < 100000 < 10001. Each of ten places holds 0 (past the end) or digit + 1.
constexpr std::uint64_t kNoKey = UINT64_MAX;
constexpr std::size_t kKeyPlaces = 10;
constexpr unsigned kKeyBits = 36;  // 11^10 < 2^36

std::uint64_t NumberKey(std::string_view line, std::size_t& pos) {
  std::uint64_t key = 0;
  std::size_t places = 0;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
    if (++places > kKeyPlaces) return kNoKey;
    key = key * 11 + static_cast<std::uint64_t>(line[pos] - '0' + 1);
    ++pos;
  }
  if (places == 0 || line.substr(pos, 2) != "<>") return kNoKey;
  pos += 2;
  for (; places < kKeyPlaces; ++places) key *= 11;
  return key;
}

struct LeadingKeys {
  std::uint64_t number = kNoKey;
  std::uint64_t parent = kNoKey;
};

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
  // then each run of lines with the same number is put in the full order. A key (36 bits) and
  // the line's index (28 bits) make one item.
  constexpr unsigned kIndexBits = 64 - kKeyBits;
  std::vector<std::uint64_t> items(count);
  std::vector<char> unnumbered(WorkerCount(count, 0), 0);
  ForEachRange(count, static_cast<unsigned>(unnumbered.size()),
               [&](std::size_t begin, std::size_t end, unsigned worker) {
                 for (std::size_t i = begin; i < end; ++i) {
                   std::size_t pos = 0;
                   std::uint64_t key = NumberKey(lines[i], pos);
                   if (key == kNoKey) unnumbered[worker] = 1;
                   items[i] = key << kIndexBits | i;
                 }
               });
  if (count >> kIndexBits != 0 ||
      std::any_of(unnumbered.begin(), unnumbered.end(), [](char c) { return c != 0; })) {
    // A post number such as "-00005" is placed by the collation alone (and so is every line of
    // a list too long for the items).
    std::sort(lines.begin(), lines.end(), fullOrder);
    return;
  }
  // Three stable passes of 12 bits over the keys; equal keys stay in the list's order.
  std::vector<std::uint64_t> spare(count);
  for (unsigned shift = kIndexBits; shift < 64; shift += 12) {
    std::vector<std::size_t> starts(4097, 0);
    for (std::uint64_t item : items) ++starts[((item >> shift) & 4095) + 1];
    for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
    for (std::uint64_t item : items) spare[starts[(item >> shift) & 4095]++] = item;
    items.swap(spare);
  }
  const std::uint64_t indexMask = (std::uint64_t{1} << kIndexBits) - 1;
  std::vector<std::string_view> sorted(count);
  for (std::size_t i = 0; i < count; ++i) sorted[i] = lines[items[i] & indexMask];
  for (std::size_t run = 0; run < count;) {
    std::size_t end = run + 1;
    while (end < count && items[end] >> kIndexBits == items[run] >> kIndexBits) ++end;
    if (end - run > 1) std::sort(sorted.begin() + run, sorted.begin() + end, fullOrder);
    run = end;
  }
  lines = std::move(sorted);
}

}  // namespace quorvel
