// The web archive's escaping of any bytes: the text for a page holds no markup, no character
// HTML forbids and only the five character references it writes, and reads back as the shown
// text; the text for a script string cannot end the string or the script; both close every
// bidirectional embedding and isolate they open, and close nothing else. The same holds once
// the board's character references are read. Web addresses found lie inside the text and hold
// only address characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archive/html_references.h"
#include "archive/html_text.h"
#include "fuzz/print_bytes.h"

namespace {

using namespace quorvel::archive;

// Prints to stderr and aborts, which a fuzzer records as a crash together with the input. Since it
// does not return, code after a failed check may rely on that check having held.
[[noreturn]] void Fail(const char* what, std::string_view text, std::string_view got) {
  std::fprintf(stderr, "html_text_fuzz: %s\n", what);
  PrintBytes("text", text);
  PrintBytes("got", got);
  std::abort();
}

// The code points of valid UTF-8, or -1 at the first malformed sequence.
template <typename Visit>
bool ForEachCodePoint(std::string_view text, Visit visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only begin overlong forms, and
    // leads above 0xF4 would pass U+10FFFF, so these get length 0 and end the walk.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF               ? 3
                         : lead >= 0xF0 && lead <= 0xF4               ? 4
                                                                      : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The mask drops the length marks of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. E2 80 A8 thus starts from 2 and ends as 0x2028.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The least value each length may carry, indexed by length: E0 80 80 gives 0, which is below
    // 0x800, and is refused as overlong.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    visit(code);
    i += length;
  }
  return true;
}

bool Shown(std::uint32_t code) {
  if (code == '\n' || code == '\t') return true;
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
  // The mask ignores the plane and the lowest bit, so this refuses the last two code points of
  // every plane: 0x1FFFF & 0xFFFE is 0xFFFE.
  return !((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE);
}

// The page text with its five references read back.
std::string Unescaped(std::string_view html, std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '&') {
      out += html[i];
      continue;
    }
    bool known = false;
    for (auto [reference, character] : {std::pair<std::string_view, char>{"&amp;", '&'},
                                        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'},
                                        {"&#39;", '\''}}) {
      // substr stops at the end of html, so a reference cut short there compares unequal. None of
      // the five begins another, so their order does not matter.
      if (html.substr(i, reference.size()) == reference) {
        out += character;
        // The loop's own ++i takes the last character: for "&lt;" at 5, i becomes 8 here and 9 at
        // the next turn.
        i += reference.size() - 1;
        known = true;
        break;
      }
    }
    if (!known) Fail("an & that starts no reference the escaping writes", text, html);
  }
  return out;
}

// Whether every LRE, RLE, LRO, RLO (pushing 'E') and LRI, RLI, FSI ('I') of valid UTF-8 is
// closed, by a PDF of the innermost embedding within its isolate or a PDI of an open isolate,
// and nothing else is closed.
bool BidiBalanced(std::string_view text) {
  std::string open;
  bool balanced = true;
  ForEachCodePoint(text, [&](std::uint32_t code) {
    if (code == 0x202A || code == 0x202B || code == 0x202D || code == 0x202E) {
      open += 'E';
    } else if (code >= 0x2066 && code <= 0x2068) {
      open += 'I';
    } else if (code == 0x202C) {
      if (open.empty() || open.back() != 'E') balanced = false;
      else open.pop_back();
    } else if (code == 0x2069) {
      const std::size_t isolate = open.rfind('I');
      if (isolate == std::string::npos) balanced = false;
      else open.erase(isolate);
    }
  });
  return balanced && open.empty();
}

// Every property of the escaping, of one text.
void CheckEscaping(std::string_view text) {
  const std::string html = Escaped(text);
  if (html.find_first_of("<>\"'\r") != std::string::npos) Fail("markup or CR in page text", text, html);
  bool clean = true;
  if (!ForEachCodePoint(html, [&](std::uint32_t code) { clean = clean && Shown(code); }))
    Fail("page text is no valid UTF-8", text, html);
  if (!clean) Fail("a character HTML forbids in page text", text, html);
  // Text that needed no replacement (nor a bidirectional control closed or dropped) reads back
  // as it was, but for its CRs.
  bool wasClean = true;
  const bool valid = ForEachCodePoint(text, [&](std::uint32_t code) {
    wasClean = wasClean && (Shown(code) || code == '\r');
  });
  if (valid && wasClean && BidiBalanced(text)) {
    std::string expected(text);
    std::erase(expected, '\r');
    if (Unescaped(html, text) != expected) Fail("page text does not read back", text, html);
  } else {
    Unescaped(html, text);
  }

  std::string js;
  AppendJsStringContent(js, text);
  if (js.find_first_of("<>&\n\r") != std::string::npos) Fail("a raw < > & or line end in a script string", text, js);
  for (std::size_t i = 0; i < js.size(); ++i) {
    if (js[i] == '"') Fail("an unescaped quote ends the script string", text, js);
    if (js[i] == '\\') {
      if (i + 1 >= js.size() || std::string_view("\"\\ntu").find(js[i + 1]) == std::string_view::npos)
        Fail("a backslash that starts no escape", text, js);
      ++i;
    }
  }
  if (js.find("\xE2\x80\xA8") != std::string::npos || js.find("\xE2\x80\xA9") != std::string::npos)
    Fail("a raw line separator in a script string", text, js);
  if (!BidiBalanced(html)) Fail("bidirectional controls unbalanced in page text", text, html);
  if (!BidiBalanced(js)) Fail("bidirectional controls unbalanced in a script string", text, js);

  for (AddressSpan span = FindWebAddress(text, 0); span.begin != std::string_view::npos;
       span = FindWebAddress(text, span.end)) {
    if (span.begin >= span.end || span.end > text.size()) Fail("an address outside the text", text, "");
    const std::string_view address = text.substr(span.begin, span.end - span.begin);
    if (address.find_first_of(" \"<>\n\r\t\\^`{|}") != std::string_view::npos)
      Fail("an address holding a character addresses do not hold", text, address);
    std::string head(address.substr(0, 8));
    for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!head.starts_with("http://") && !head.starts_with("https://"))
      Fail("an address that is no http(s) address", text, address);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  CheckEscaping(raw);
  // The texts with the board's references read, as the archive shows them.
  std::string decoded;
  AppendReferencesDecoded(decoded, raw, ReferencePlace::Text);
  if (raw.find('&') == std::string_view::npos && decoded != raw)
    Fail("a text without references changed in decoding", raw, decoded);
  CheckEscaping(decoded);
  return 0;
}
