#include "convert/format_text.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>

namespace quorvel {

namespace {

// The digits of the largest magnitude of 64 bits.
constexpr std::size_t kMostDigits = 20;

// Reads a run of decimal digits at `pos`, saturating rather than overflowing.
std::size_t ReadCount(std::string_view pattern, std::size_t& pos) {
  constexpr std::size_t kMax = std::numeric_limits<std::int32_t>::max();
  std::size_t n = 0;
  while (pos < pattern.size() && pattern[pos] >= '0' && pattern[pos] <= '9') {
    n = n * 10 + static_cast<std::size_t>(pattern[pos] - '0');
    if (n > kMax) n = kMax;
    ++pos;
  }
  return n;
}

void AppendValue(std::string& out, const FormatValue& value, char conversion,
                 std::size_t precision) {
  if (const auto* text = std::get_if<std::string_view>(&value)) {
    out.append(*text);  // a text is never cut, whatever the precision
    return;
  }
  std::int32_t number = std::get<std::int32_t>(value);
  AppendZeroFilled(out, number, conversion == 'd' ? precision : 0);
}

}  // namespace

void AppendFormatText(std::string& out, std::string_view pattern,
                      std::initializer_list<FormatValue> values) {
  const FormatValue* next = values.begin();
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    std::size_t percent = pattern.find('%', pos);
    if (percent == std::string_view::npos) {
      out.append(pattern.substr(pos));
      return;
    }
    out.append(pattern.substr(pos, percent - pos));
    std::size_t p = percent + 1;
    if (p < pattern.size() && pattern[p] == '%') {
      out.push_back('%');
      pos = p + 1;
      continue;
    }
    bool leftAligned = false;
    while (p < pattern.size() && pattern[p] == '-') {
      leftAligned = true;
      ++p;
    }
    std::size_t width = ReadCount(pattern, p);
    std::size_t precision = 0;
    if (p < pattern.size() && pattern[p] == '.') {
      ++p;
      precision = ReadCount(pattern, p);
    }
    char conversion = p < pattern.size() ? pattern[p] : '\0';
    if (conversion != 's' && conversion != 'd') {
      // Not a directive: the "%" stands for itself and the rest is read as plain text.
      out.push_back('%');
      pos = percent + 1;
      continue;
    }
    pos = p + 1;
    if (next == values.end()) continue;  // a missing value writes nothing, not even the fill
    std::size_t start = out.size();
    AppendValue(out, *next++, conversion, precision);
    std::size_t written = out.size() - start;
    if (written >= width) continue;
    if (leftAligned)
      out.append(width - written, ' ');
    else
      out.insert(start, width - written, ' ');
  }
}

std::string FormatText(std::string_view pattern, std::initializer_list<FormatValue> values) {
  std::string out;
  AppendFormatText(out, pattern, values);
  return out;
}

namespace {

// A value from 0 to 99999, as nearly every post and parent number is.
void PutFiveOf(char* out, std::int32_t value) {
  out[0] = static_cast<char>('0' + value / 10000);
  PutTwoDigits(out + 1, value / 100 % 100);
  PutTwoDigits(out + 3, value % 100);
}

}  // namespace

char* PutZeroFilled(char* p, std::int64_t value, std::size_t minDigits) {
  // Unsigned arithmetic keeps the most negative value exact.
  const std::uint64_t magnitude = value < 0 ? 0u - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  char digits[kMostDigits];
  const char* const end = std::to_chars(digits, digits + kMostDigits, magnitude).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  if (value < 0) *p++ = '-';
  if (length < minDigits) {
    std::memset(p, '0', minDigits - length);
    p += minDigits - length;
  }
  std::memcpy(p, digits, length);
  return p + length;
}

void AppendZeroFilled(std::string& out, std::int64_t value, std::size_t minDigits) {
  char buffer[1 + kMostDigits];
  if (minDigits <= kMostDigits) {
    out.append(buffer, static_cast<std::size_t>(PutZeroFilled(buffer, value, minDigits) - buffer));
    return;
  }
  // A precision past any number's digits: the zeros in an append of their own.
  const std::size_t length = static_cast<std::size_t>(PutZeroFilled(buffer, value, 0) - buffer);
  const std::size_t sign = value < 0 ? 1 : 0;
  out.append(buffer, sign);
  out.append(minDigits - (length - sign), '0');
  out.append(buffer + sign, length - sign);
}

char* PutFiveDigits(char* out, std::int32_t value) {
  if (value >= 0 && value < 100000) {
    PutFiveOf(out, value);
    return out + 5;
  }
  // Six digits or more, as the numbers of a large board's later posts, or a negative value.
  return PutZeroFilled(out, value, 5);
}

void AppendFiveDigits(std::string& out, std::int32_t value) {
  if (value >= 0 && value < 100000) {
    char digits[5];
    PutFiveOf(digits, value);
    out.append(digits, sizeof digits);
    return;
  }
  AppendZeroFilled(out, value, 5);
}

std::string FiveDigits(std::int32_t value) {
  std::string out;
  AppendFiveDigits(out, value);
  return out;
}

}  // namespace quorvel
