#include "convert/post_order.h"

#include <algorithm>
#include <cstdint>

namespace quorvel {

namespace {

// A number text of digits followed by "<>" as a key whose integer order is the collation order
// of such texts: the digits sort as 0 to 9 and the "<" behind a shorter text sorts before any
// digit, so 10000 < 100000 < 10001. Each of ten places holds 0 (past the end) or digit + 1.
constexpr std::uint64_t kNoKey = UINT64_MAX;
constexpr std::size_t kKeyPlaces = 10;  // 11^10 < 2^36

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
  // then each run of lines with the same number is put in the full order.
  struct Keyed {
    std::uint64_t number;
    std::size_t index;
  };
  std::vector<Keyed> keyed(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t pos = 0;
    keyed[i] = {NumberKey(lines[i], pos), i};
    if (keyed[i].number == kNoKey) {
      // A post number such as "-00005" is placed by the collation alone.
      std::sort(lines.begin(), lines.end(), fullOrder);
      return;
    }
  }
  // Keys fit in 36 bits: three stable passes of 12 bits each order them, equal keys staying in
  // the list's order.
  std::vector<Keyed> spare(count);
  for (unsigned shift = 0; shift < 36; shift += 12) {
    std::vector<std::size_t> starts(4097, 0);
    for (const Keyed& k : keyed) ++starts[((k.number >> shift) & 4095) + 1];
    for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
    for (const Keyed& k : keyed) spare[starts[(k.number >> shift) & 4095]++] = k;
    keyed.swap(spare);
  }
  std::vector<std::string_view> sorted(count);
  for (std::size_t i = 0; i < count; ++i) sorted[i] = lines[keyed[i].index];
  for (std::size_t run = 0; run < count;) {
    std::size_t end = run + 1;
    while (end < count && keyed[end].number == keyed[run].number) ++end;
    if (end - run > 1) std::sort(sorted.begin() + run, sorted.begin() + end, fullOrder);
    run = end;
  }
  lines = std::move(sorted);
}

}  // namespace quorvel
