// Texts built from a pattern of "%" directives: %s, %-Ns (filled with spaces on the right to N
// bytes, never cut), %.Nd (at least N digits, zero-filled, "-" before the digits), %d and %%.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel {

using FormatValue = std::variant<std::string_view, std::int32_t>;

// The n-th directive takes the n-th value. A text directive given an integer writes its decimal
// text, a number directive given a text writes the text; a missing value writes nothing.
std::string FormatText(std::string_view pattern, std::initializer_list<FormatValue> values);
void AppendFormatText(std::string& out, std::string_view pattern,
                      std::initializer_list<FormatValue> values);

// The five-digit form: "%.5d" of the value (7 -> "00007", 123456 -> "123456", -3 -> "-00003").
void AppendFiveDigits(std::string& out, std::int32_t value);
// The same written at `out`, which has room for kFiveDigitsRoom bytes; returns its end.
inline constexpr std::size_t kFiveDigitsRoom = 11;  // "-2147483648"
char* PutFiveDigits(char* out, std::int32_t value);
std::string FiveDigits(std::int32_t value);

// The decimal digits of `value`, at least `minDigits` of them (zero-filled), "-" before them for
// a negative value.
void AppendZeroFilled(std::string& out, std::int64_t value, std::size_t minDigits);
// The same written at `p`, which has room for the digits and the sign; `minDigits` is 20 at most.
char* PutZeroFilled(char* p, std::int64_t value, std::size_t minDigits);

// "00" to "99", two bytes each, for the fields of a fixed width that every post writes (its
// date's and its number's): one look-up, where std::to_chars, which fills no width, takes a
// branch on the length and a move (0.7 ns against 2.6 ns a field; five digits 2.4 against 6.7).
inline constexpr std::array<char, 200> kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (std::size_t v = 0; v < 100; ++v) {
    digits[2 * v] = static_cast<char>('0' + v / 10);
    digits[2 * v + 1] = static_cast<char>('0' + v % 10);
  }
  return digits;
}();

// `value`, 0 to 99, as two digits at `p`; returns their end.
inline char* PutTwoDigits(char* p, int value) {
  const auto at = 2 * static_cast<std::size_t>(value);
  p[0] = kTwoDigits[at];
  p[1] = kTwoDigits[at + 1];
  return p + 2;
}

}  // namespace quorvel
