#include "convert/format_text.h"

#include <cstddef>
#include <limits>

namespace quorvel {

namespace {

// A %d of more digits than this takes its zeros in a second append.
constexpr std::size_t kBufferDigits = 24;

// Writes the magnitude of `value` with at least `minDigits` digits (zero-filled) and "-" before a
// negative value. Unsigned arithmetic keeps INT32_MIN exact.
void AppendInteger(std::string& out, std::int32_t value, std::size_t minDigits) {
  char buffer[1 + kBufferDigits];
  char* const end = buffer + sizeof buffer;
  char* p = end;
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                      : static_cast<std::uint32_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t digits = static_cast<std::size_t>(end - p);
  if (minDigits <= kBufferDigits) {
    while (digits < minDigits) {
      *--p = '0';
      ++digits;
    }
    if (value < 0) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
    return;
  }
  if (value < 0) out.push_back('-');
  out.append(minDigits - digits, '0');
  out.append(p, digits);
}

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
  AppendInteger(out, number, conversion == 'd' ? precision : 0);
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
  for (int k = 4; k >= 0; --k, value /= 10) out[k] = static_cast<char>('0' + value % 10);
}

}  // namespace

char* PutFiveDigits(char* out, std::int32_t value) {
  if (value >= 0 && value < 100000) {
    PutFiveOf(out, value);
    return out + 5;
  }
  // Six digits or more, as the numbers of a large board's later posts, or a negative value.
  // Unsigned arithmetic keeps INT32_MIN exact.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                      : static_cast<std::uint32_t>(value);
  if (value < 0) *out++ = '-';
  char* end = out + 5;
  for (std::uint32_t rest = magnitude / 100000; rest != 0; rest /= 10) ++end;
  for (char* p = end; p != out; magnitude /= 10) *--p = static_cast<char>('0' + magnitude % 10);
  return end;
}

void AppendFiveDigits(std::string& out, std::int32_t value) {
  if (value >= 0 && value < 100000) {
    char digits[5];
    PutFiveOf(digits, value);
    out.append(digits, sizeof digits);
    return;
  }
  AppendInteger(out, value, 5);
}

std::string FiveDigits(std::int32_t value) {
  std::string out;
  AppendFiveDigits(out, value);
  return out;
}

}  // namespace quorvel
