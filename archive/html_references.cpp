#include "archive/html_references.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quorvel::archive {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// The longest name of the table, ";" included, and the longest one read without ";".
constexpr std::size_t kLongestName = 32;
constexpr std::size_t kLongestBareName = 6;

bool IsAsciiAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What browsers show for the numbers 0x80 to 0x9F: windows-1252's characters (0 where that code
// page has none, and the number stays).
constexpr std::uint16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

const NamedReference* Find(std::string_view name) {
  const std::span<const NamedReference> table = NamedReferences();
  const auto found = std::lower_bound(
      table.begin(), table.end(), name,
      [](const NamedReference& entry, std::string_view key) { return entry.Name < key; });
  return found != table.end() && found->Name == name ? &*found : nullptr;
}

// A numeric reference at `at` ("&#"): its length, with its text appended; 0 when no digit
// follows, and the text stays.
std::size_t NumericReference(std::string& out, std::string_view text, std::size_t at) {
  std::size_t end = at + 2;
  const bool hex = end < text.size() && (text[end] == 'x' || text[end] == 'X');
  if (hex) ++end;
  const std::size_t digits = end;
  std::uint32_t code = 0;
  for (int digit; end < text.size() && (digit = DigitValue(text[end], hex)) >= 0; ++end) {
    // Past U+10FFFF the value no longer matters: it stays there, and never overflows.
    code = std::min<std::uint32_t>(code * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit),
                                   0x110000);
  }
  if (end == digits) return 0;
  if (end < text.size() && text[end] == ';') ++end;
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    out += kReplacement;
  else if (code >= 0x80 && code <= 0x9F && kWindows1252[code - 0x80] != 0)
    AppendUtf8(out, kWindows1252[code - 0x80]);
  else
    AppendUtf8(out, code);
  return end - at;
}

// A named reference at `at` ("&" and a letter or digit): its length, with its text appended;
// 0 when it names nothing, and the text stays.
std::size_t NamedReferenceAt(std::string& out, std::string_view text, std::size_t at,
                             ReferencePlace place) {
  const std::size_t begin = at + 1;
  std::size_t end = begin;
  while (end < text.size() && end - begin < kLongestName && IsAsciiAlphanumeric(text[end])) ++end;
  // A name with ";" is the whole run of letters and digits and the ";" behind it.
  if (end < text.size() && text[end] == ';') {
    if (const NamedReference* found = Find(text.substr(begin, end + 1 - begin))) {
      out += found->Text;
      return end + 1 - at;
    }
  }
  // Else the longest of the names that are read without ";" that the run begins with.
  for (std::size_t length = std::min(end - begin, kLongestBareName); length > 0; --length) {
    const NamedReference* found = Find(text.substr(begin, length));
    if (found == nullptr) continue;
    const std::size_t after = begin + length;
    // In an attribute such a name before "=" or a letter or digit is no reference.
    if (place == ReferencePlace::Attribute && after < text.size() &&
        (text[after] == '=' || IsAsciiAlphanumeric(text[after])))
      return 0;
    out += found->Text;
    return after - at;
  }
  return 0;
}

}  // namespace

void AppendReferencesDecoded(std::string& out, std::string_view utf8, ReferencePlace place) {
  std::size_t copied = 0;  // what is before this is in `out`
  for (std::size_t at = utf8.find('&'); at != std::string_view::npos; at = utf8.find('&', at)) {
    const std::size_t next = at + 1;
    std::size_t length = 0;
    out.append(utf8.data() + copied, at - copied);
    if (next < utf8.size() && utf8[next] == '#')
      length = NumericReference(out, utf8, at);
    else if (next < utf8.size() && IsAsciiAlphanumeric(utf8[next]))
      length = NamedReferenceAt(out, utf8, at, place);
    if (length == 0) {
      out += '&';
      length = 1;
    }
    at += length;
    copied = at;
  }
  out.append(utf8.data() + copied, utf8.size() - copied);
}

}  // namespace quorvel::archive
