// UTF-8 read one code point at a time, written out from RFC 3629 so that the targets judge the
// converters' output by a rule of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The code point at `pos` and its length in `length`; -1 (length 1) for a byte that begins no
// well-formed sequence: a stray continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF or a sequence cut short.
inline std::int32_t Utf8CodePointAt(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char b = s[pos];
  length = 1;
  if (b < 0x80) return b;
  std::size_t need;
  std::int32_t value;
  std::int32_t least;
  if ((b & 0xE0) == 0xC0) {
    need = 2, value = b & 0x1F, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    need = 3, value = b & 0x0F, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    need = 4, value = b & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  if (pos + need > text.size()) return -1;
  for (std::size_t k = 1; k < need; ++k) {
    if ((s[pos + k] & 0xC0) != 0x80) return -1;
    value = value << 6 | (s[pos + k] & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  length = need;
  return value;
}

inline bool IsUtf8(std::string_view text) {
  for (std::size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    if (Utf8CodePointAt(text, pos, length) < 0) return false;
  }
  return true;
}

inline void AppendUtf8(std::string& out, std::int32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
