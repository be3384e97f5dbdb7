// The integer texts of a log: ParseIntegerText, TextToIntDef and TextToInt against a slow
// reading of the rule written here, and the texts of numbers read back.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "convert/errors.h"
#include "convert/integer_text.h"
#include "fuzz/print_bytes.h"
#include "platform/code_page.h"

namespace {

using namespace quorvel;

std::string Shown(std::optional<std::int32_t> value) {
  return value ? std::to_string(*value) : std::string("none");
}

[[noreturn]] void Fail(const char* what, std::string_view text,
                       std::optional<std::int32_t> got, std::optional<std::int32_t> expected) {
  std::fprintf(stderr, "integer_text_fuzz: %s\n", what);
  PrintBytes("text", text);
  std::fprintf(stderr, "  got %s, expected %s\n", Shown(got).c_str(), Shown(expected).c_str());
  std::abort();
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The rule spelt out: spaces (and only spaces) first; then either "$", "x" or "X", or "0x" or
// "0X", followed by at least one hexadecimal digit, at most eight of them after leading zeros,
// read as 32 unsigned bits taken as signed; or an optional sign and at least one decimal digit
// whose value fits the signed 32 bits. Nothing else, before or after.
std::optional<std::int32_t> ByTheRule(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && text[p] == ' ') ++p;
  std::string_view rest = text.substr(p);
  if (rest.empty()) return std::nullopt;

  std::optional<std::string_view> hexDigits;
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')
    hexDigits = rest.substr(1);
  else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
    hexDigits = rest.substr(2);
  if (hexDigits) {
    std::string_view digits = *hexDigits;
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
      if (HexValue(c) < 0) return std::nullopt;
    }
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    if (digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) value = value * 16 + static_cast<std::uint32_t>(HexValue(c));
    std::int32_t signedValue;
    std::memcpy(&signedValue, &value, sizeof value);
    return signedValue;
  }

  bool negative = false;
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  for (char c : rest) {
    if (!IsDecimalDigit(c)) return std::nullopt;
  }
  while (rest.size() > 1 && rest[0] == '0') rest.remove_prefix(1);
  if (rest.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (char c : rest) value = value * 10 + (c - '0');
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void CheckText(std::string_view text, std::int32_t defaultValue) {
  const std::optional<std::int32_t> expected = ByTheRule(text);
  const std::optional<std::int32_t> parsed = ParseIntegerText(text);
  if (parsed != expected) Fail("ParseIntegerText differs from the rule", text, parsed, expected);
  const std::int32_t withDefault = TextToIntDef(text, defaultValue);
  if (withDefault != expected.value_or(defaultValue))
    Fail("TextToIntDef differs from the rule", text, withDefault, expected.value_or(defaultValue));

  for (CodePageId id : {CodePageId::Cp932, CodePageId::EucJp, CodePageId::Utf8}) {
    const CodePage& page = CodePage::Get(id);
    try {
      const std::int32_t value = TextToInt(text, page);
      if (!expected) Fail("TextToInt gives a value for no integer text", text, value, expected);
      if (value != *expected) Fail("TextToInt differs from the rule", text, value, expected);
    } catch (const IntegerConvertError& error) {
      if (expected) Fail("TextToInt throws for an integer text", text, std::nullopt, expected);
      // what() ends at a NUL; fields never hold one, as loading cuts the text there.
      if (text.find('\0') != std::string_view::npos) continue;
      const std::string message = "'" + page.Decode(text) + "' は整数ではありません";
      if (message != error.what()) {
        std::fprintf(stderr, "integer_text_fuzz: the error does not name the text decoded\n");
        PrintBytes("text", text);
        PrintBytes("message", error.what());
        PrintBytes("expected", message);
        std::abort();
      }
    }
  }
}

// The texts a number is written in all read back as that number.
void CheckWritten(std::int32_t value, unsigned spaces, unsigned zeros) {
  const std::string lead(spaces, ' ');
  const std::string pad(zeros, '0');
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%" PRIX32, bits);
  char lowerHex[16];
  std::snprintf(lowerHex, sizeof lowerHex, "%" PRIx32, bits);
  std::string decimal = std::to_string(value);
  if (value >= 0) decimal = pad + decimal;
  else decimal.insert(1, pad);
  const std::string texts[] = {
      lead + decimal,
      lead + "$" + pad + hex,
      lead + "x" + pad + lowerHex,
      lead + "X" + hex,
      lead + "0x" + pad + lowerHex,
      lead + "0X" + hex,
  };
  for (const std::string& text : texts) {
    const std::optional<std::int32_t> parsed = ParseIntegerText(text);
    if (parsed != value) Fail("a written number does not read back", text, parsed, value);
    CheckText(text, 0);
  }
  if (value >= 0) {
    const std::string plus = lead + "+" + pad + std::to_string(value);
    if (ParseIntegerText(plus) != value) Fail("a number after + does not read back", plus, ParseIntegerText(plus), value);
  }
  // One more digit or a trailing space makes no integer text.
  for (const std::string& text : {lead + decimal + " ", lead + "$" + hex + "g", lead + decimal + "x"}) {
    if (ParseIntegerText(text)) Fail("a text with something after the digits reads", text, ParseIntegerText(text), std::nullopt);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::int32_t number = 0;
  if (size >= 4) std::memcpy(&number, data, 4);
  CheckText(text, number);
  // Every text that begins the input, so that short prefixes of long inputs are tried too.
  for (std::size_t n = 0; n < size && n < 24; ++n) CheckText(text.substr(0, n), -777);
  if (size >= 4) CheckWritten(number, size > 4 ? data[4] % 4 : 0, size > 5 ? data[5] % 12 : 0);
  return 0;
}
