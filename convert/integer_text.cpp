#include "convert/integer_text.h"

#include "convert/errors.h"
#include "platform/ascii_text.h"

namespace quorvel {

namespace {

// Up to 32 bits, "$FFFFFFFF" being -1.
std::optional<std::int32_t> ParseHex(std::string_view digits) {
  const std::optional<std::uint32_t> value = HexValue(digits);
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::optional<std::int32_t> ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Checked after each digit, the limit also keeps the 64-bit `value` from overflowing, however
  // long the text.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

std::optional<std::int32_t> ParseIntegerText(std::string_view text) {
  // Most texts of a log are plain digits, post times ten of them: read at once.
  if (!text.empty() && text.size() <= 10) {
    std::int64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      value = value * 10 + (text[i] - '0');
    // "2147483648" fails here and is refused by ParseDecimal.
    if (i == text.size() && value <= INT32_MAX) return static_cast<std::int32_t>(value);
  }
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  // Prefixes are tested before any sign, so "-$5" goes to ParseDecimal and fails at the "$".
  if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') return ParseHex(text.substr(1));
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return ParseHex(text.substr(2));
  return ParseDecimal(text);
}

std::int32_t TextToIntDef(std::string_view text, std::int32_t defaultValue) {
  return ParseIntegerText(text).value_or(defaultValue);
}

std::int32_t TextToInt(std::string_view text, const CodePage& codePage) {
  if (auto value = ParseIntegerText(text)) return *value;
  throw IntegerConvertError(text, codePage);
}

}  // namespace quorvel
