// What the search index files its posts under: the characters of a post's texts as the search
// page holds them, one alone and two in a row. The page folds letter case with JavaScript's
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

// One character (a unigram, `second` 0) or two in a row of one field (a bigram). No key holds a
// character below U+0020: line breaks and tabs, which a query never holds, and U+001F, which
// parts the fields.
struct SearchKey {
  char32_t first = 0, second = 0;
  bool IsBigram() const { return second != 0; }
  std::uint64_t Packed() const { return std::uint64_t{first} << 32 | second; }
  friend bool operator==(const SearchKey&, const SearchKey&) = default;
};

// The hash that places a key among a range's groups, the same as the page's.
std::uint32_t KeyHash(SearchKey key);

// A post's name, subject and body as the page holds them (cleaned, see AppendCleaned), in code
// points, parted by U+001F: the text in which a key's places are counted.
void AppendSearchText(std::u32string& out, const ShownPost& post);

// Calls found(key, place) for every key of `text`, bigrams at the place of their first
// character, unigrams at their own.
template <typename Found>
void ForEachKey(const std::u32string& text, Found&& found) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < 0x20) continue;
    const char32_t first = KeyChar(text[i]);
    found(SearchKey{first, 0}, static_cast<std::uint32_t>(i));
    if (i + 1 < text.size() && text[i + 1] >= 0x20)
      found(SearchKey{first, KeyChar(text[i + 1])}, static_cast<std::uint32_t>(i));
  }
}

}  // namespace quorvel::archive
