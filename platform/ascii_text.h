// ASCII letters and hexadecimal digits read the same in every locale: the names of code pages,
// the heads of web addresses and the keys of the settings file fold only "A" to "Z", whatever
// the desktop's language (a locale's tolower may fold "I" to a dotless i).
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// The value of hexadecimal digits of either case, with no sign or prefix; nothing when `digits`
// is empty, holds anything else or needs more than 32 bits (leading zeros do not count).
inline std::optional<std::uint32_t> HexValue(std::string_view digits) {
  std::uint32_t value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace quorvel
