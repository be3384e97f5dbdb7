#include "archive/search_keys.h"

#include <algorithm>

#include "archive/html_text.h"
#include "archive/search_folding.h"

namespace quorvel::archive {

namespace {

void AppendCodePoints(std::u32string& out, std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  // Cleaned text is well-formed UTF-8.
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      out += static_cast<char32_t>(lead);
      ++i;
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (bytes[i + k] & 0x3F);
    out += code;
    i += length;
  }
}

}  // namespace

const std::vector<std::pair<char32_t, char32_t>>& CaselessRanges() {
  static const std::vector<std::pair<char32_t, char32_t>> ranges = {
      {0x00A0, 0x00BF},    // Latin-1 punctuation and symbols
      {0x00D7, 0x00D7},    // ×
      {0x00DF, 0x00FF},    // Latin-1 small letters and ÷
      {0x2000, 0x206F},    // general punctuation
      {0x2190, 0x24B5},    // arrows, mathematical and technical signs, circled numbers
      {0x24EA, 0x2BFF},    // box drawing, shapes, symbols, dingbats, Braille
      {0x2E80, 0x2FFF},    // CJK radicals
      {0x3000, 0x9FFF},    // CJK punctuation, kana, Bopomofo, Kanbun, CJK ideographs
      {0xA000, 0xA4CF},    // Yi
      {0xAC00, 0xD7AF},    // Hangul syllables
      {0xF900, 0xFAFF},    // CJK compatibility ideographs
      {0xFE30, 0xFE6F},    // CJK compatibility and small forms
      {0xFF01, 0xFF20},    // full-width punctuation and digits
      {0xFF3B, 0xFFEF},    // full-width small letters, half-width kana and Hangul
      {0xFFF0, 0xFFFF},    // specials, U+FFFD among them
      {0x1F000, 0x1FBFF},  // game pieces, pictographs, emoji
      {0x20000, 0x3FFFF},  // CJK ideographs of the supplementary planes
  };
  return ranges;
}

bool IsCaseless(char32_t c) {
  const auto& ranges = CaselessRanges();
  // The last range that begins at or before c.
  const auto below = [](char32_t value, const auto& range) { return value < range.first; };
  auto after = std::upper_bound(ranges.begin(), ranges.end(), c, below);
  return after != ranges.begin() && c <= std::prev(after)->second;
}

void AppendSearchText(std::u32string& out, const ShownPost& post, std::string& scratch) {
  bool first = true;
  for (const std::string* field : {&post.Name, &post.Subject, &post.Body}) {
    if (!first) out += U'\x1f';
    first = false;
    scratch.clear();
    AppendCleaned(scratch, *field);
    const std::size_t begin = out.size();
    AppendCodePoints(out, scratch);
    FoldWidth(out, begin);
  }
}

}  // namespace quorvel::archive
