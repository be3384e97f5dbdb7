// The characters of cp932 and EUC-JP in UTF-8, in tables made once from ICU's converters, and
// the decoding of a text through them: most texts of a log take one look-up a character, and a
// text holding something the tables do not know goes through ICU instead.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/code_page.h"

namespace quorvel {

// The UTF-8 bytes of one character in the low three bytes, their number in the high one; 0 for
// bytes that are no character.
using Utf8Char = std::uint32_t;

// In DecodeTable::byByte: the byte begins a character of two bytes (no length is this large).
inline constexpr Utf8Char kLeadByte = 0x80000000u;
// In DecodeTable::byByteInLines: LF, CR or NUL, which end the text of a line.
inline constexpr Utf8Char kLineEnd = 0x40000000u;

// The characters of a code page of one- and two-byte characters in UTF-8, each as ICU converts
// it, made once: most texts are read through the table, and only a text holding something the
// table does not know goes through ICU, so the result is always ICU's.
struct DecodeTable {
  bool asciiSame = false;  // each ASCII byte is itself (ICU's windows-31j moves three controls)
  std::array<Utf8Char, 256> byByte{};  // a character of one byte, or kLeadByte
  std::array<Utf8Char, 256> byByteInLines{};  // the same, with kLineEnd for LF, CR and NUL
  std::vector<Utf8Char> pairs = std::vector<Utf8Char>(128 * 256);  // lead bytes from 0x80
  // Each character by `first << 8 | second`, or by `first` for a character of one byte (no lead
  // byte is 0): once a text is cut into characters, each costs one look-up, whatever its length.
  // The characters of one byte lie side by side, in few cache lines.
  std::vector<Utf8Char> byStart = std::vector<Utf8Char>(256 * 256);
  // For cutting 64 bytes at a time: the lead bytes as two ranges [first, first + span], and the
  // ASCII bytes that are not themselves (0x80, no ASCII byte, fills the places left over).
  bool cutsByBlock = false;
  std::array<std::uint8_t, 2> leadFirst{}, leadSpan{};
  std::array<std::uint8_t, 3> moved{0x80, 0x80, 0x80};
};

// The table from `from` into `to`, made on first use; nullptr when there is none (only cp932
// and EUC-JP into UTF-8 have one).
const DecodeTable* DecodeTableFor(CodePageId from, CodePageId to);

// Writes the UTF-8 of `text` at `out` (room for three bytes a byte, and sixteen more) and returns
// its end, or nullptr when the text holds bytes the table does not know.
char* DecodeByTable(const DecodeTable& table, std::string_view text, char* out);

// The same for `text` up to its first LF, CR or NUL (or its end), which is not written; `read`
// is set to the bytes taken.
char* DecodeLineByTable(const DecodeTable& table, std::string_view text, char* out,
                        std::size_t& read);

// Writes the bytes of `c` at `out`, which has room for four.
inline void StoreUtf8Char(char* out, Utf8Char c) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &c, 4);  // the bytes in order; the fourth is written over next
  } else {
    out[0] = static_cast<char>(c & 0xFF);
    out[1] = static_cast<char>(c >> 8 & 0xFF);
    out[2] = static_cast<char>(c >> 16 & 0xFF);
  }
}

}  // namespace quorvel
