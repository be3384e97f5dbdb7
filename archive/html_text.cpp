#include "archive/html_text.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>

#include "platform/ascii_text.h"

namespace quorvel::archive {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What an ASCII byte becomes where it stands; an empty text for "as it is".
using AsciiTable = std::array<std::string_view, 128>;

constexpr std::string_view kPopDirectionalFormatting = "\xE2\x80\xAC";  // PDF
constexpr std::string_view kPopDirectionalIsolate = "\xE2\x81\xA9";     // PDI

// LRE, RLE, LRO and RLO open an embedding (or override) that PDF closes; LRI, RLI and FSI an
// isolate that PDI closes.
enum class Bidi { None, OpensEmbedding, ClosesEmbedding, OpensIsolate, ClosesIsolate };
Bidi BidiControlOf(std::uint32_t code) {
  if (code < 0x202A || code > 0x2069) return Bidi::None;
  if (code == 0x202A || code == 0x202B || code == 0x202D || code == 0x202E)
    return Bidi::OpensEmbedding;
  if (code == 0x202C) return Bidi::ClosesEmbedding;
  if (code >= 0x2066 && code <= 0x2068) return Bidi::OpensIsolate;
  if (code == 0x2069) return Bidi::ClosesIsolate;
  return Bidi::None;
}

// Appends `utf8` with malformed sequences, control characters (but LF and tab) and
// noncharacters as U+FFFD, U+2028 and U+2029 as the separators given (when given), CR dropped,
// ASCII bytes as the table says. Runs of bytes that stay are copied whole. Its bidirectional
// controls are balanced: what it opens is closed at its end, and a PDF or PDI that would close
// what the text around it opened is dropped, so that no text can turn the writing of what
// follows it on the page.
void AppendShown(std::string& out, std::string_view utf8, const AsciiTable& ascii,
                 std::string_view lineSeparator, std::string_view paragraphSeparator) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t run = 0;  // the first byte not yet appended
  std::size_t i = 0;
  // What the text opened and has not closed, the innermost last: 'E' an embedding or override,
  // 'I' an isolate.
  std::string opened;
  auto replace = [&](std::size_t end, std::string_view with) {
    out.append(utf8.data() + run, i - run);
    out += with;
    i = end;
    run = end;
  };
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      if (lead == '\r') replace(i + 1, {});
      else if (!ascii[lead].empty()) replace(i + 1, ascii[lead]);
      else ++i;
      continue;
    }
    std::size_t next = i;
    UChar32 character = 0;
    U8_NEXT(bytes, next, size, character);
    if (character < 0) {
      // A malformed sequence is skipped up to the next byte that may begin a character.
      std::size_t end = i + 1;
      while (end < size && U8_IS_TRAIL(bytes[end])) ++end;
      replace(end, kReplacement);
      continue;
    }
    const auto code = static_cast<std::uint32_t>(character);
    const std::size_t length = next - i;
    const bool control = code <= 0x9F;
    const bool nonCharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
    if (control || nonCharacter) replace(i + length, kReplacement);
    else if (code == 0x2028 && !lineSeparator.empty()) replace(i + length, lineSeparator);
    else if (code == 0x2029 && !paragraphSeparator.empty()) replace(i + length, paragraphSeparator);
    else if (const Bidi bidi = BidiControlOf(code); bidi == Bidi::None) i += length;
    else if (bidi == Bidi::OpensEmbedding || bidi == Bidi::OpensIsolate) {
      opened += bidi == Bidi::OpensEmbedding ? 'E' : 'I';
      i += length;
    } else if (bidi == Bidi::ClosesEmbedding) {
      // A PDF closes an embedding only within the innermost isolate.
      if (opened.empty() || opened.back() != 'E') {
        replace(i + length, {});
      } else {
        opened.pop_back();
        i += length;
      }
    } else {
      // A PDI closes the innermost isolate and every embedding opened in it.
      const std::size_t isolate = opened.rfind('I');
      if (isolate == std::string::npos) {
        replace(i + length, {});
      } else {
        opened.erase(isolate);
        i += length;
      }
    }
  }
  out.append(utf8.data() + run, size - run);
  for (auto open = opened.rbegin(); open != opened.rend(); ++open)
    out += *open == 'E' ? kPopDirectionalFormatting : kPopDirectionalIsolate;
}

// Control characters but LF and tab (and CR, dropped) become U+FFFD.
AsciiTable ControlsReplaced() {
  AsciiTable table{};
  for (unsigned c = 0; c < 0x20; ++c) table[c] = kReplacement;
  table[0x7F] = kReplacement;
  table['\n'] = {};
  table['\t'] = {};
  return table;
}

const AsciiTable& HtmlTable() {
  static const AsciiTable table = [] {
    AsciiTable t = ControlsReplaced();
    t['&'] = "&amp;";
    t['<'] = "&lt;";
    t['>'] = "&gt;";
    t['"'] = "&quot;";
    t['\''] = "&#39;";
    return t;
  }();
  return table;
}

const AsciiTable& JsTable() {
  static const AsciiTable table = [] {
    AsciiTable t = ControlsReplaced();
    t['"'] = "\\\"";
    t['\\'] = "\\\\";
    t['\n'] = "\\n";
    t['\t'] = "\\t";
    t['<'] = "\\u003c";
    t['>'] = "\\u003e";
    t['&'] = "\\u0026";
    return t;
  }();
  return table;
}

bool IsAsciiLetterOrDigit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsAddressChar(unsigned char c) {
  if (IsAsciiLetterOrDigit(c)) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (AsciiLower(text[at + k]) != prefix[k]) return false;
  }
  return true;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view utf8) {
  AppendShown(out, utf8, HtmlTable(), {}, {});
}

std::string Escaped(std::string_view utf8) {
  std::string out;
  AppendEscaped(out, utf8);
  return out;
}

void AppendCleaned(std::string& out, std::string_view utf8) {
  static const AsciiTable table = ControlsReplaced();
  AppendShown(out, utf8, table, {}, {});
}

void AppendJsStringContent(std::string& out, std::string_view utf8) {
  AppendShown(out, utf8, JsTable(), "\\u2028", "\\u2029");
}

AddressSpan FindWebAddress(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find("://", from); at != std::string_view::npos;
       at = text.find("://", at + 3)) {
    std::size_t begin;
    if (at >= 5 && StartsWithNoCase(text, at - 5, "https")) begin = at - 5;
    else if (at >= 4 && StartsWithNoCase(text, at - 4, "http")) begin = at - 4;
    else continue;
    // "xhttp://" is no address of its own.
    if (begin > 0 && IsAsciiLetterOrDigit(static_cast<unsigned char>(text[begin - 1]))) continue;
    if (begin < from) continue;
    std::size_t end = at + 3;
    while (end < text.size() && IsAddressChar(static_cast<unsigned char>(text[end]))) ++end;
    while (end > at + 3 &&
           std::string_view(".,;:!?)'").find(text[end - 1]) != std::string_view::npos)
      --end;
    if (end == at + 3) continue;  // a scheme and nothing after it
    return {begin, end};
  }
  return {std::string_view::npos, std::string_view::npos};
}

}  // namespace quorvel::archive
