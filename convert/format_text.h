// Texts built from a pattern of "%" directives: %s, %-Ns (filled with spaces on the right to N
// bytes, never cut), %.Nd (at least N digits, zero-filled, "-" before the digits), %d and %%.
#pragma once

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

}  // namespace quorvel
