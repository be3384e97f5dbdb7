// What the search index files its posts under: the characters of a post's texts as the search
// page holds them, width folded (search_folding.h), one alone, two and three in a row. The page
// folds letter case with JavaScript's
// toLowerCase, whose tables follow the browser's Unicode version; the index folds ASCII letters
// only and keeps every other character as it is, and tells the page which characters with case
// the archive holds (the listed ones), so that the page folds those itself and looks up, for each
// character of a query, every character of the archive that folds to it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/pages.h"

namespace quorvel::archive {

// A character as a key: ASCII letters in lower case, every other one as it is.
constexpr char32_t KeyChar(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Blocks in which toLowerCase changes no character, in any Unicode version: punctuation,
// symbols, kana, CJK ideographs, Hangul; no block where letters with case are or may be added.
const std::vector<std::pair<char32_t, char32_t>>& CaselessRanges();
bool IsCaseless(char32_t c);
// The characters the page must fold itself: past ASCII and outside those blocks.
inline bool IsListed(char32_t c) { return c >= 0x80 && !IsCaseless(c); }

// One character, two or three in a row of one field (the characters after the first 0 when
// there are fewer). No key holds a character below U+0020: line breaks and tabs, which a query
// never holds, and U+001F, which parts the fields.
struct SearchKey {
  char32_t first = 0, second = 0, third = 0;
  std::size_t Length() const { return third != 0 ? 3 : second != 0 ? 2 : 1; }
  // 21 bits each hold any character.
  std::uint64_t Packed() const {
    return std::uint64_t{first} << 42 | std::uint64_t{second} << 21 | third;
  }
  static SearchKey Unpacked(std::uint64_t packed) {
    return {static_cast<char32_t>(packed >> 42), static_cast<char32_t>((packed >> 21) & 0x1FFFFF),
            static_cast<char32_t>(packed & 0x1FFFFF)};
  }
  friend bool operator==(const SearchKey&, const SearchKey&) = default;
};

// The hash that places a key among the groups, the same as the page's.
inline std::uint32_t KeyHash(SearchKey key) {
  std::uint32_t h = (key.first * 0x9E3779B1u) ^ (key.second * 0x85EBCA77u) ^ (key.third * 0xC2B2AE3Du);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// A post's name, subject and body as the page holds them (cleaned, see AppendCleaned), width
// folded, in code points, parted by U+001F: the text in which a key's places are counted. `scratch` is room for
// the cleaned texts, kept by the caller.
void AppendSearchText(std::u32string& out, const ShownPost& post, std::string& scratch);

// Calls found(key, place) for every key of `text`, at the place of its first character.
template <typename Found>
void ForEachKey(const std::u32string& text, Found&& found) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < 0x20) continue;
    const char32_t first = KeyChar(text[i]);
    const auto place = static_cast<std::uint32_t>(i);
    found(SearchKey{first, 0, 0}, place);
    if (i + 1 == text.size() || text[i + 1] < 0x20) continue;
    const char32_t second = KeyChar(text[i + 1]);
    found(SearchKey{first, second, 0}, place);
    if (i + 2 < text.size() && text[i + 2] >= 0x20)
      found(SearchKey{first, second, KeyChar(text[i + 2])}, place);
  }
}

}  // namespace quorvel::archive
