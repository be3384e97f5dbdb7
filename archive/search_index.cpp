#include "archive/search_index.h"

#include <algorithm>

#include "archive/html_text.h"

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
  if (key.IsBigram()) AppendUtf8(utf8, key.second);
  out += '"';
  AppendJsStringContent(out, utf8);
  out += '"';
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  AppendJsStringContent(out, text);
  out += '"';
}

SearchKey Unpacked(std::uint64_t packed) {
  return {static_cast<char32_t>(packed >> 32), static_cast<char32_t>(packed & 0xFFFFFFFFu)};
}

// Where the table's packed keys start to spread; the table doubles at half full.
constexpr std::size_t kFirstSlots = 1024;

std::size_t SlotOf(std::uint64_t packed, std::size_t mask) {
  std::uint64_t h = packed * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 32) & mask;
}

}  // namespace

void AppendIndexNumber(std::string& out, std::uint32_t value) {
  char digits[7];
  std::size_t count = 0;
  do {
    digits[count++] = DigitChar(value & 31);
    value >>= 5;
  } while (value != 0);
  while (count > 1) out += DigitChar(DigitOf(digits[--count]) + kMore);
  out += digits[0];
}

std::uint32_t ReadIndexNumber(std::string_view text, std::size_t& at) {
  std::uint32_t value = 0;
  while (true) {
    const std::uint32_t digit = DigitOf(text[at++]);
    value = (value << 5) | (digit & 31);
    if (digit < kMore) return value;
  }
}

RangeIndex::List& RangeIndex::ListOf(SearchKey key) {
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
      if (lists_.size() * 2 > slots_.size()) {
        Grow();
      }
      return lists_.back();
    }
  }
}

void RangeIndex::Grow() {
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

void RangeIndex::Add(std::uint32_t post, const std::u32string& text) {
  keys_.clear();
  ForEachKey(text, [&](SearchKey key, std::uint32_t place) { keys_.emplace_back(key.Packed(), place); });
  for (char32_t c : text) {
    if (c < 0x80 || !IsListed(c)) continue;
    if (c < 0x10000) {
      if (listedBmp_.empty()) listedBmp_.assign(0x10000, false);
      listedBmp_[c] = true;
    } else if (std::find(listedOther_.begin(), listedOther_.end(), c) == listedOther_.end()) {
      listedOther_.push_back(c);
    }
  }
  std::sort(keys_.begin(), keys_.end());
  const std::int64_t relative = static_cast<std::int64_t>(post) - base_;
  for (std::size_t k = 0; k < keys_.size();) {
    const SearchKey key = Unpacked(keys_[k].first);
    List& list = ListOf(key);
    AppendIndexNumber(list.numbers, static_cast<std::uint32_t>(relative - list.last - 1));
    list.last = relative;
    std::size_t end = k + 1;
    while (end < keys_.size() && keys_[end].first == keys_[k].first) ++end;
    if (key.IsBigram()) {
      // Each place after the one before, doubled, plus one when another follows.
      std::int64_t previous = -1;
      for (std::size_t p = k; p < end; ++p) {
        const std::int64_t place = keys_[p].second;
        AppendIndexNumber(list.numbers,
                          static_cast<std::uint32_t>((place - previous - 1) * 2 + (p + 1 < end)));
        previous = place;
      }
    }
    k = end;
  }
}

void RangeIndex::Append(RangeIndex&& later) {
  for (List& list : later.lists_) {
    List& mine = ListOf(list.key);
    if (mine.last < 0) {
      mine.numbers = std::move(list.numbers);
    } else {
      // The later list's first number is its first post's distance from the range's start;
      // here it follows this list's last post.
      std::size_t rest = 0;
      const std::uint32_t first = ReadIndexNumber(list.numbers, rest);
      AppendIndexNumber(mine.numbers, static_cast<std::uint32_t>(first - mine.last - 1));
      mine.numbers.append(list.numbers, rest);
    }
    mine.last = list.last;
  }
  if (!later.listedBmp_.empty()) {
    if (listedBmp_.empty()) listedBmp_.assign(0x10000, false);
    for (std::size_t c = 0; c < later.listedBmp_.size(); ++c)
      if (later.listedBmp_[c]) listedBmp_[c] = true;
  }
  for (char32_t c : later.listedOther_)
    if (std::find(listedOther_.begin(), listedOther_.end(), c) == listedOther_.end())
      listedOther_.push_back(c);
}

std::vector<char32_t> RangeIndex::Listed() const {
  std::vector<char32_t> listed;
  for (std::size_t c = 0; c < listedBmp_.size(); ++c)
    if (listedBmp_[c]) listed.push_back(static_cast<char32_t>(c));
  listed.insert(listed.end(), listedOther_.begin(), listedOther_.end());
  std::sort(listed.begin(), listed.end());
  return listed;
}

void RangeIndex::Write(std::size_t range, std::vector<ScriptFile>& files,
                       RangeContents& contents) const {
  // Keys in the order of their hashes, so that where each goes does not depend on the order in
  // which the posts brought them.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> order;
  order.reserve(lists_.size());
  std::size_t groupBytes = 0;
  for (std::size_t k = 0; k < lists_.size(); ++k) {
    order.emplace_back(KeyHash(lists_[k].key), lists_[k].key.Packed());
    if (lists_[k].numbers.size() <= kCommonKeyBytes) groupBytes += lists_[k].numbers.size() + 8;
  }
  std::sort(order.begin(), order.end());
  contents.Groups = static_cast<std::uint32_t>(std::max<std::size_t>(1, groupBytes / kGroupBytes));
  contents.CommonBigrams.clear();
  contents.CommonUnigrams.clear();

  struct Parts {
    std::string bigrams, unigrams;
  };
  std::vector<Parts> groups(contents.Groups);
  std::vector<Parts> commons;
  std::size_t commonSize = 0;
  const std::string prefix = std::to_string(range) + "-";
  const auto add = [](std::string& out, SearchKey key, const std::string& numbers) {
    if (!out.empty()) out += ',';
    AppendKey(out, key);
    out += ",\"";
    out += numbers;
    out += '"';
  };
  const std::size_t mask = slots_.size() - 1;
  for (const auto& [hash, packed] : order) {
    const std::uint64_t stored = packed + 1;
    std::size_t slot = SlotOf(stored, mask);
    while (slots_[slot] != stored) slot = (slot + 1) & mask;
    const List& list = lists_[slotLists_[slot]];
    const bool bigram = list.key.IsBigram();
    if (list.numbers.size() <= kCommonKeyBytes) {
      Parts& group = groups[hash % contents.Groups];
      add(bigram ? group.bigrams : group.unigrams, list.key, list.numbers);
      continue;
    }
    if (commons.empty() || commonSize + list.numbers.size() > kCommonFileBytes) {
      commons.emplace_back();
      commonSize = 0;
    }
    commonSize += list.numbers.size();
    add(bigram ? commons.back().bigrams : commons.back().unigrams, list.key, list.numbers);
    std::string& named = bigram ? contents.CommonBigrams : contents.CommonUnigrams;
    if (!named.empty()) named += ',';
    AppendKey(named, list.key);
    named += ',' + std::to_string(commons.size() - 1) + ',' + std::to_string(list.numbers.size());
  }
  const auto script = [](const std::string& name, const Parts& parts) {
    return "quorvelSearchKeys(\"" + name + "\",[" + parts.bigrams + "],[" + parts.unigrams + "]);\n";
  };
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string name = "k" + prefix + std::to_string(g);
    files.push_back({name, script(name, groups[g])});
  }
  for (std::size_t c = 0; c < commons.size(); ++c) {
    const std::string name = "c" + prefix + std::to_string(c);
    files.push_back({name, script(name, commons[c])});
  }
}

void TextShard::AddThread(std::uint32_t root, std::int32_t lastTime, bool ring,
                          std::string_view path, const std::vector<std::uint32_t>& ids,
                          const std::vector<ShownPost>& posts) {
  if (threads_++ != 0) items_ += ",\n";
  items_ += std::to_string(root) + ',' + std::to_string(lastTime) + (ring ? ",1," : ",0,");
  AppendQuoted(items_, path);
  items_ += ',' + std::to_string(posts.size());
  for (std::size_t k = 0; k < posts.size(); ++k) {
    const ShownPost& post = posts[k];
    items_ += ',' + std::to_string(ids[k]) + ',';
    AppendQuoted(items_, PostLabel(*post.Key));
    items_ += ',';
    AppendQuoted(items_, post.Time);
    items_ += ",\"";
    AppendJsStringContent(items_, post.Name);
    items_ += "\\u001f";
    AppendJsStringContent(items_, post.Subject);
    items_ += "\\u001f";
    AppendJsStringContent(items_, post.Body);
    items_ += '"';
  }
}

std::string TextShard::Script(std::size_t number) const {
  return "quorvelSearchTexts(" + std::to_string(number) + ",[" + items_ + "]);\n";
}

std::string TextShardName(std::size_t number) { return ZeroFilled(std::to_string(number + 1), 4); }

std::string RootMapScript(std::size_t number, std::uint32_t first,
                          const std::vector<std::uint32_t>& roots) {
  std::string out = "quorvelSearchRoots(" + std::to_string(number) + ",\"";
  for (std::size_t k = 0; k < roots.size(); ++k) {
    // The distance back to the first post, usually short; a post may come before it.
    const std::int64_t back = static_cast<std::int64_t>(first + k) - roots[k];
    AppendIndexNumber(out, static_cast<std::uint32_t>(back >= 0 ? back * 2 : -back * 2 - 1));
  }
  return out + "\");\n";
}

std::string IndexScript(const IndexContents& contents) {
  std::string out = "quorvelSearchIndex({\"posts\":" + std::to_string(contents.Posts) +
                    ",\"range\":" + std::to_string(kPostsPerRange) +
                    ",\"roots\":" + std::to_string(kPostsPerRootMap) +
                    ",\"shard\":" + std::to_string(kPostsPerTextShard) + ",\n\"ranges\":[";
  for (std::size_t r = 0; r < contents.Ranges.size(); ++r) {
    const RangeContents& range = contents.Ranges[r];
    out += r == 0 ? "\n" : ",\n";
    out += "{\"groups\":" + std::to_string(range.Groups) + ",\"bigrams\":[" + range.CommonBigrams +
           "],\"unigrams\":[" + range.CommonUnigrams + "]}";
  }
  out += "],\n\"last\":[";
  for (std::size_t s = 0; s < contents.ShardLastTimes.size(); ++s) {
    if (s != 0) out += ',';
    out += std::to_string(contents.ShardLastTimes[s]);
  }
  out += "],\n\"listed\":\"";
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
