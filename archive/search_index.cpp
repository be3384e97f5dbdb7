#include "archive/search_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/html_text.h"
#include "archive/site_names.h"

namespace quorvel::archive {

namespace {

constexpr char kDigitBase = '0';
constexpr std::uint32_t kMore = 32;

char DigitChar(std::uint32_t digit) {
  const char c = static_cast<char>(kDigitBase + digit);
  return c >= '\\' ? static_cast<char>(c + 1) : c;
}

std::uint32_t DigitOf(char c) {
  const std::uint32_t digit = static_cast<std::uint32_t>(c - kDigitBase);
  return c > '\\' ? digit - 1 : digit;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// "key" as a JavaScript string.
void AppendKey(std::string& out, SearchKey key) {
  std::string utf8;
  AppendUtf8(utf8, key.first);
  if (key.second != 0) AppendUtf8(utf8, key.second);
  if (key.third != 0) AppendUtf8(utf8, key.third);
  out += '"';
  AppendJsStringContent(out, utf8);
  out += '"';
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  AppendJsStringContent(out, text);
  out += '"';
}

// Keys found and not yet put into their lists, at most.
constexpr std::size_t kPendingKeys = 1 << 14;

// Where the table's packed keys start to spread; the table doubles at half full.
constexpr std::size_t kFirstSlots = 1024;

// Small numbers for small distances either way: 0, -1, 1, -2, ... as 0, 1, 2, 3, ...
std::uint32_t ZigZag(std::int64_t value) {
  return static_cast<std::uint32_t>(value >= 0 ? value * 2 : -value * 2 - 1);
}

// A list's number of any size up to 64 bits, as AppendIndexNumber writes one of 32.
void AppendWideIndexNumber(std::string& out, std::uint64_t value) {
  std::string digits(1, DigitChar(static_cast<std::uint32_t>(value & 31)));
  for (value >>= 5; value != 0; value >>= 5)
    digits += DigitChar(static_cast<std::uint32_t>(value & 31) + kMore);
  out.append(digits.rbegin(), digits.rend());
}

std::size_t SlotOf(std::uint64_t packed, std::size_t mask) {
  std::uint64_t h = packed * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 32) & mask;
}

}  // namespace

void AppendIndexNumber(std::string& out, std::uint32_t value) {
  if (value < 32) {
    out += DigitChar(value);
    return;
  }
  char digits[7];
  std::size_t count = 7;
  digits[--count] = DigitChar(value & 31);
  for (value >>= 5; value != 0; value >>= 5) digits[--count] = DigitChar((value & 31) + kMore);
  out.append(digits + count, 7 - count);
}

std::uint32_t ReadIndexNumber(std::string_view text, std::size_t& at) {
  std::uint32_t value = 0;
  while (true) {
    const std::uint32_t digit = DigitOf(text[at++]);
    value = (value << 5) | (digit & 31);
    if (digit < kMore) return value;
  }
}

KeyLists::List& KeyLists::ListOf(SearchKey key) {
  if (slots_.empty()) {
    slots_.assign(kFirstSlots, 0);
    slotLists_.assign(kFirstSlots, 0);
  }
  const std::uint64_t stored = key.Packed() + 1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = SlotOf(stored, mask);; slot = (slot + 1) & mask) {
    if (slots_[slot] == stored) return lists_[slotLists_[slot]];
    if (slots_[slot] == 0) {
      slots_[slot] = stored;
      slotLists_[slot] = static_cast<std::uint32_t>(lists_.size());
      lists_.push_back({key, {}, -1});
      if (lists_.size() * 2 > slots_.size()) Grow();
      return lists_.back();
    }
  }
}

void KeyLists::Grow() {
  std::vector<std::uint64_t> slots(slots_.size() * 2, 0);
  std::vector<std::uint32_t> slotLists(slots.size(), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    if (slots_[k] == 0) continue;
    std::size_t slot = SlotOf(slots_[k], mask);
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = slots_[k];
    slotLists[slot] = slotLists_[k];
  }
  slots_.swap(slots);
  slotLists_.swap(slotLists);
}

void KeyLists::Add(std::uint32_t post, const std::u32string& text) {
  ForEachKey(text, [&](SearchKey key, std::uint32_t place) {
    const std::uint32_t hash = KeyHash(key);
    if ((hash & (bands_ - 1)) == band_) pending_.push_back({key.Packed(), hash, post, place});
  });
  // The first band tells them all.
  for (char32_t c : band_ == 0 ? text : std::u32string_view()) {
    if (c < 0x80 || (c >= 0x3000 && c <= 0x9FFF) || !IsListed(c)) continue;
    if (c < 0x10000) {
      if (listedBmp_.empty()) listedBmp_.assign(0x10000, false);
      listedBmp_[c] = true;
    } else if (std::find(listedOther_.begin(), listedOther_.end(), c) == listedOther_.end()) {
      listedOther_.push_back(c);
    }
  }
  if (pending_.size() >= kPendingKeys) Flush();
}

void KeyLists::Flush() {
  // A stable sort by the keys' hashes, 11 bits a pass, of their places in the batch, brings
  // each key's places together in the order found; the few keys of one hash are then parted by
  // the keys themselves.
  order_.resize(pending_.size());
  spare_.resize(pending_.size());
  for (std::size_t k = 0; k < pending_.size(); ++k)
    order_[k] = std::uint64_t{pending_[k].hash} << 32 | k;
  for (unsigned shift = 32; shift < 64; shift += 11) {
    std::size_t counts[2049] = {};
    for (std::uint64_t item : order_) ++counts[((item >> shift) & 2047) + 1];
    for (std::size_t d = 1; d <= 2048; ++d) counts[d] += counts[d - 1];
    for (std::uint64_t item : order_) spare_[counts[(item >> shift) & 2047]++] = item;
    order_.swap(spare_);
  }
  const auto at = [&](std::size_t k) -> const KeyAt& { return pending_[order_[k] & 0xFFFFFFFFu]; };
  for (std::size_t k = 0; k < order_.size();) {
    std::size_t end = k + 1;
    bool mixed = false;
    for (; end < order_.size() && order_[end] >> 32 == order_[k] >> 32; ++end)
      mixed = mixed || at(end).key != at(k).key;
    if (mixed)
      std::stable_sort(order_.begin() + static_cast<std::ptrdiff_t>(k),
                       order_.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](std::uint64_t a, std::uint64_t b) {
                         return pending_[a & 0xFFFFFFFFu].key < pending_[b & 0xFFFFFFFFu].key;
                       });
    k = end;
  }
  for (std::size_t k = 0; k < order_.size();) {
    const SearchKey key = SearchKey::Unpacked(at(k).key);
    List& list = ListOf(key);
    std::size_t end = k + 1;
    while (end < order_.size() && at(end).key == at(k).key) ++end;
    for (std::size_t p = k; p < end;) {
      const std::uint32_t post = at(p).post;
      AppendIndexNumber(list.numbers, static_cast<std::uint32_t>(post - list.last - 1));
      list.last = post;
      std::size_t next = p + 1;
      while (next < end && at(next).post == post) ++next;
      if (key.Length() == 3) {
        // Each place after the one before, doubled, plus one when another follows.
        std::int64_t previous = -1;
        for (std::size_t q = p; q < next; ++q) {
          const std::int64_t place = at(q).place;
          const std::int64_t step = (place - previous - 1) * 2 + (q + 1 < next);
          AppendIndexNumber(list.numbers, static_cast<std::uint32_t>(step));
          previous = place;
        }
      }
      p = next;
    }
    k = end;
  }
  pending_.clear();
}

namespace {

// A spilled record: the packed key, the list's last post and its numbers' length, then the
// numbers.
constexpr std::size_t kRecordHead = 16;

template <typename Each>
void ForEachRecord(std::string_view records, Each&& each) {
  for (std::size_t at = 0; at + kRecordHead <= records.size();) {
    std::uint64_t packed;
    std::uint32_t last, length;
    std::memcpy(&packed, records.data() + at, 8);
    std::memcpy(&last, records.data() + at + 8, 4);
    std::memcpy(&length, records.data() + at + 12, 4);
    at += kRecordHead;
    each(packed, last, records.substr(at, length));
    at += length;
  }
}

std::size_t NumberLength(std::uint32_t value) {
  std::size_t length = 1;
  for (value >>= 5; value != 0; value >>= 5) ++length;
  return length;
}

}  // namespace

std::uint32_t SpillPlace(std::uint32_t band, std::uint32_t bands) {
  std::uint32_t place = 0;
  for (std::uint32_t bit = 1; bit < bands; bit <<= 1) place = place << 1 | ((band & bit) != 0);
  return place;
}

std::vector<std::uint64_t> KeyLists::SpillSizes(std::uint32_t bands) const {
  std::vector<std::uint64_t> sizes(bands, 0);
  for (const List& list : lists_)
    sizes[SpillPlace(KeyHash(list.key) & (bands - 1), bands)] += kRecordHead + list.numbers.size();
  return sizes;
}

void KeyLists::SpillInto(std::uint32_t bands, char* out, std::vector<std::uint64_t>& at) const {
  for (const List& list : lists_) {
    std::uint64_t& place = at[SpillPlace(KeyHash(list.key) & (bands - 1), bands)];
    char* record = out + place;
    const std::uint64_t packed = list.key.Packed();
    const auto last = static_cast<std::uint32_t>(list.last);
    const auto length = static_cast<std::uint32_t>(list.numbers.size());
    std::memcpy(record, &packed, 8);
    std::memcpy(record + 8, &last, 4);
    std::memcpy(record + 12, &length, 4);
    std::memcpy(record + kRecordHead, list.numbers.data(), list.numbers.size());
    place += kRecordHead + list.numbers.size();
  }
}

void KeyLists::Join(std::string_view records) {
  ForEachRecord(records, [&](std::uint64_t packed, std::uint32_t last, std::string_view numbers) {
    List& mine = ListOf(SearchKey::Unpacked(packed));
    if (mine.last < 0) {
      mine.numbers.assign(numbers);
    } else {
      // The later list's first number is its first post's distance from the start; here it
      // follows this list's last post.
      std::size_t rest = 0;
      const std::uint32_t first = ReadIndexNumber(numbers, rest);
      AppendIndexNumber(mine.numbers, static_cast<std::uint32_t>(first - mine.last - 1));
      mine.numbers.append(numbers.substr(rest));
    }
    mine.last = last;
  });
}

void KeyLists::DropLists() {
  std::vector<List>().swap(lists_);
  std::vector<std::uint64_t>().swap(slots_);
  std::vector<std::uint32_t>().swap(slotLists_);
  std::vector<KeyAt>().swap(pending_);
  std::vector<std::uint64_t>().swap(order_);
  std::vector<std::uint64_t>().swap(spare_);
}

void KeyLists::AddListed(const KeyLists& other) {
  if (!other.listedBmp_.empty()) {
    if (listedBmp_.empty()) listedBmp_.assign(0x10000, false);
    for (std::size_t c = 0; c < other.listedBmp_.size(); ++c)
      if (other.listedBmp_[c]) listedBmp_[c] = true;
  }
  for (char32_t c : other.listedOther_)
    if (std::find(listedOther_.begin(), listedOther_.end(), c) == listedOther_.end())
      listedOther_.push_back(c);
}

std::vector<char32_t> KeyLists::Listed() const {
  std::vector<char32_t> listed;
  for (std::size_t c = 0; c < listedBmp_.size(); ++c)
    if (listedBmp_[c]) listed.push_back(static_cast<char32_t>(c));
  listed.insert(listed.end(), listedOther_.begin(), listedOther_.end());
  std::sort(listed.begin(), listed.end());
  return listed;
}

void GroupBytes::Add(std::string_view records) {
  ForEachRecord(records, [&](std::uint64_t packed, std::uint32_t last, std::string_view numbers) {
    Tally& tally = keys_[packed];
    if (tally.last < 0) {
      tally.size = numbers.size();
    } else {
      // As Join puts it: the first number counted again from the list's last post.
      std::size_t rest = 0;
      const std::uint32_t first = ReadIndexNumber(numbers, rest);
      tally.size += numbers.size() - rest +
                    NumberLength(static_cast<std::uint32_t>(first - tally.last - 1));
    }
    tally.last = last;
  });
}

std::size_t GroupBytes::Bytes() const {
  std::size_t bytes = 0;
  for (const auto& [packed, tally] : keys_)
    if (tally.size <= kCommonKeyBytes) bytes += tally.size + 8;
  return bytes;
}

std::uint32_t GroupsFor(std::size_t bytes, std::uint32_t bands) {
  std::uint32_t groups = bands;
  while (static_cast<std::size_t>(groups / bands) * kGroupBytes < bytes) groups *= 2;
  return groups;
}

KeyBand::KeyBand(std::uint32_t band, std::uint32_t bands, KeyLists lists)
    : band_(band), bands_(bands), lists_(std::move(lists)) {}

NamedKeys NameKeys(std::vector<NamedKey> keys, std::uint32_t bands) {
  std::sort(keys.begin(), keys.end(), [&](const NamedKey& a, const NamedKey& b) {
    const std::uint32_t bandA = a.hash & (bands - 1), bandB = b.hash & (bands - 1);
    if (bandA != bandB) return bandA < bandB;
    return a.hash != b.hash ? a.hash < b.hash : a.packed < b.packed;
  });
  NamedKeys named;
  for (const NamedKey& entry : keys) {
    const SearchKey key = SearchKey::Unpacked(entry.packed);
    std::string& names = named.Of(key);
    if (!names.empty()) names += ',';
    AppendKey(names, key);
    names += ',' + std::to_string(entry.size);
  }
  return named;
}

std::string NamedKeyFile(SearchKey key) {
  char name[32];
  std::snprintf(name, sizeof name, "c%x-%x-%x", static_cast<unsigned>(key.first),
                static_cast<unsigned>(key.second), static_cast<unsigned>(key.third));
  return name;
}

KeyBand::Files KeyBand::Place(std::uint32_t groups, std::vector<NamedKey>& named) const {
  // Keys in the order of their hashes, so that where each goes does not depend on the order in
  // which the posts brought them.
  struct Placed {
    std::uint32_t hash;
    std::uint64_t packed;
    std::uint32_t index;
    bool operator<(const Placed& other) const {
      return hash != other.hash ? hash < other.hash : packed < other.packed;
    }
  };
  const auto& lists = lists_.lists_;
  std::vector<Placed> order;
  order.reserve(lists.size());
  for (std::uint32_t k = 0; k < lists.size(); ++k)
    order.push_back({KeyHash(lists[k].key), lists[k].key.Packed(), k});
  std::sort(order.begin(), order.end());

  Files files;
  // This band's groups first: band, band + bands, ...
  const std::size_t mine = groups / bands_;
  for (std::size_t g = 0; g < mine; ++g)
    files.Names.push_back("k" + std::to_string(g * bands_ + band_));
  files.Lists.resize(mine);
  for (const Placed& placed : order) {
    const KeyLists::List& list = lists[placed.index];
    if (list.numbers.size() <= kCommonKeyBytes) {
      files.Lists[placed.hash % groups / bands_].push_back(placed.index);
      continue;
    }
    files.Names.push_back(NamedKeyFile(list.key));
    files.Lists.push_back({placed.index});
    named.push_back({placed.hash, placed.packed, list.numbers.size()});
  }
  return files;
}

std::string KeyBand::Script(const Files& files, std::size_t file) const {
  const auto& lists = lists_.lists_;
  std::string byLength[3];
  std::size_t size = 64;
  for (std::uint32_t index : files.Lists[file]) size += lists[index].numbers.size() + 16;
  byLength[2].reserve(size);
  for (std::uint32_t index : files.Lists[file]) {
    const KeyLists::List& list = lists[index];
    std::string& out = byLength[list.key.Length() - 1];
    if (!out.empty()) out += ',';
    AppendKey(out, list.key);
    out += ",\"";
    out += list.numbers;
    out += '"';
  }
  const std::string& name = files.Names[file];
  return "quorvelSearchKeys(\"" + name + "\",[" + byLength[0] + "],[" + byLength[1] + "],[" +
         byLength[2] + "]);\n";
}

void TextsScript::Add(std::uint32_t id, std::string_view threadPath, const ShownPost& post) {
  std::string item;
  AppendQuoted(item, threadPath);
  item += ',';
  AppendQuoted(item, PostLabel(*post.Key));
  item += ',';
  AppendQuoted(item, post.Time);
  item += ",\"";
  AppendJsStringContent(item, post.Name);
  item += "\\u001f";
  AppendJsStringContent(item, post.Subject);
  item += "\\u001f";
  AppendJsStringContent(item, post.Body);
  item += '"';
  if (!items_.empty()) {
    items_ += ",\n";
    withIds_ += ",\n";
  }
  items_ += item;
  withIds_ += std::to_string(id) + ',' + item;
}

std::string TextsScript::Chunk(std::size_t number) const {
  return "quorvelSearchTexts(" + std::to_string(number) + ",[" + items_ + "]);\n";
}

std::string TextsScript::Front(std::size_t number) const {
  return "quorvelSearchFront(" + std::to_string(number) + ",[" + withIds_ + "]);\n";
}

std::string TextChunkName(std::size_t number) { return ZeroFilled(std::to_string(number + 1), 4); }

std::string OrderScript(std::size_t number, const std::vector<std::uint32_t>& ids) {
  std::string out = "quorvelSearchOrder(" + std::to_string(number) + ",\"";
  // Each id from the one before: the posts of a thread are near each other.
  std::int64_t previous = 0;
  for (std::uint32_t id : ids) {
    AppendIndexNumber(out, ZigZag(static_cast<std::int64_t>(id) - previous));
    previous = id;
  }
  return out + "\");\n";
}

std::string NumbersScript(const std::vector<PostKey>& keys) {
  std::string out = "quorvelSearchNumbers(" + std::to_string(kPostsPerTextChunk) + ",\"";
  std::int64_t previous = 0;
  for (std::size_t first = 0; first < keys.size(); first += kPostsPerTextChunk) {
    const std::size_t end = std::min(keys.size(), first + kPostsPerTextChunk);
    std::int64_t least = keys[first].Number, greatest = least;
    for (std::size_t k = first + 1; k < end; ++k) {
      least = std::min<std::int64_t>(least, keys[k].Number);
      greatest = std::max<std::int64_t>(greatest, keys[k].Number);
    }
    const std::int64_t step = least - previous;
    AppendWideIndexNumber(out, step >= 0 ? static_cast<std::uint64_t>(step) * 2
                                         : static_cast<std::uint64_t>(-step) * 2 - 1);
    AppendWideIndexNumber(out, static_cast<std::uint64_t>(greatest - least));
    previous = least;
  }
  return out + "\");\n";
}

std::string ThreadsScript(std::size_t number, std::uint32_t first,
                          const std::vector<PostThread>& posts) {
  std::int32_t latest = INT32_MIN;
  for (const PostThread& post : posts) latest = std::max(latest, post.LastTime);
  std::string out = "quorvelSearchThreads(" + std::to_string(number) + "," +
                    std::to_string(latest) + ",\"";
  for (std::size_t k = 0; k < posts.size(); ++k) {
    const PostThread& post = posts[k];
    // The distance back to the thread's first post, usually short; a post may come before it.
    AppendIndexNumber(out, ZigZag(static_cast<std::int64_t>(first + k) - post.Root));
    AppendIndexNumber(out, post.Place * 2 + (post.Ring ? 1 : 0));
    const std::int64_t earlier = static_cast<std::int64_t>(latest) - post.LastTime;
    AppendIndexNumber(out, static_cast<std::uint32_t>(earlier));
  }
  return out + "\");\n";
}

std::string IndexScript(const IndexContents& contents) {
  std::string out = "quorvelSearchIndex({\"posts\":" + std::to_string(contents.Posts) +
                    ",\"groups\":" + std::to_string(contents.Groups) +
                    ",\"front\":" + std::to_string(contents.FrontParts) +
                    ",\"frontPosts\":" + std::to_string(kFrontPartPosts) +
                    ",\"order\":" + std::to_string(contents.OrderParts) +
                    ",\"orderPosts\":" + std::to_string(kOrderPartPosts) +
                    ",\"threads\":" + std::to_string(kPostsPerThreadsChunk) +
                    ",\"texts\":" + std::to_string(kPostsPerTextChunk) +
                    ",\n\"unigrams\":[" + contents.Named.Unigrams + "],\n\"bigrams\":[" +
                    contents.Named.Bigrams + "],\n\"trigrams\":[" + contents.Named.Trigrams +
                    "],\n\"listed\":\"";
  std::string listed;
  for (char32_t c : contents.Listed) AppendUtf8(listed, c);
  AppendJsStringContent(out, listed);
  out += "\",\n\"caseless\":[";
  const auto& caseless = CaselessRanges();
  for (std::size_t k = 0; k < caseless.size(); ++k) {
    if (k != 0) out += ',';
    out += '[' + std::to_string(caseless[k].first) + ',' + std::to_string(caseless[k].second) + ']';
  }
  out += "]});\n";
  return out;
}

}  // namespace quorvel::archive
