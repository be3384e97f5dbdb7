#include "convert/post_order.h"

#include <algorithm>
#include <cstdint>

namespace quorvel {

namespace {

// A number text of digits followed by "<>" as a key whose integer order is the collation order
// of such texts: the digits sort as 0 to 9 and the "<" behind a shorter text sorts before any
// digit, so 10000 < 100000 < 10001. Each of ten places holds 0 (past the end) or digit + 1.
constexpr std::uint64_t kNoKey = UINT64_MAX;
constexpr std::size_t kKeyPlaces = 10;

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

struct SortItem {
  LeadingKeys keys;
  std::string_view line;
};

}  // namespace

std::optional<int> CompareLeadingNumbers(std::string_view a, std::string_view b) {
  return CompareKeys(KeysOf(a), KeysOf(b));
}

PostLineOrder::PostLineOrder(const std::string& collationLocale, const CodePage& codePage)
    : collator_(collationLocale, codePage) {}

void PostLineOrder::Sort(std::vector<std::string_view>& lines) const {
  std::vector<SortItem> items;
  items.reserve(lines.size());
  for (std::string_view line : lines) items.push_back({KeysOf(line), line});
  std::sort(items.begin(), items.end(), [this](const SortItem& a, const SortItem& b) {
    if (auto decided = CompareKeys(a.keys, b.keys)) return *decided < 0;
    return collator_.Compare(a.line, b.line) < 0;
  });
  for (std::size_t i = 0; i < items.size(); ++i) lines[i] = items[i].line;
}

}  // namespace quorvel
