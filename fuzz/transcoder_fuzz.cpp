// The output-encoding path: Transcoder between every pair of the three code pages. Input: one
// byte of options, then the text.
//   byte 0: value % 3 the source code page, value / 3 % 3 the target (cp932, euc-jp, utf-8);
//           the high bit splits the text in two at the place the next byte names, converted one
//           after the other by the same transcoder
// The result is judged against the meaning of the text: its characters as the source code page
// reads them into UTF-8, each one the target cannot hold counted and written as "?".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "convert/transcoder.h"
#include "fuzz/print_bytes.h"
#include "fuzz/utf8_walk.h"
#include "platform/code_page.h"

namespace {

using namespace quorvel;

constexpr CodePageId kPages[] = {CodePageId::Cp932, CodePageId::EucJp, CodePageId::Utf8};

CodePageId gFrom = CodePageId::Cp932;
CodePageId gTo = CodePageId::Cp932;
std::string_view gText;

[[noreturn]] void Fail(const char* what, std::string_view got = {}, std::string_view expected = {}) {
  std::fprintf(stderr, "transcoder_fuzz [%s to %s]: %s\n",
               std::string(CodePage::Get(gFrom).Name()).c_str(),
               std::string(CodePage::Get(gTo).Name()).c_str(), what);
  PrintBytes("text", gText);
  if (!got.empty() || !expected.empty()) {
    PrintBytes("got", got);
    PrintBytes("expected", expected);
  }
  std::abort();
}

struct Converted {
  std::string text;
  std::size_t replaced = 0;
};

Converted Convert(Transcoder& transcoder, std::string_view text) {
  Converted result;
  result.replaced = transcoder.Append(result.text, text);
  return result;
}

Converted ConvertFresh(CodePageId from, CodePageId to, std::string_view text) {
  Transcoder transcoder(from, to);
  return Convert(transcoder, text);
}

// Whether the target code page holds the character: its UTF-8 converts without a replacement
// and reads back as itself.
bool Holds(CodePageId page, std::string_view character) {
  static std::map<std::pair<CodePageId, std::string>, bool> known;
  const auto key = std::make_pair(page, std::string(character));
  if (auto found = known.find(key); found != known.end()) return found->second;
  const Converted written = ConvertFresh(CodePageId::Utf8, page, character);
  bool holds = written.replaced == 0;
  if (holds && page != CodePageId::Utf8) {
    const Converted back = ConvertFresh(page, CodePageId::Utf8, written.text);
    if (back.replaced != 0 || back.text != character)
      Fail("a character the target takes does not read back as itself", back.text, character);
  }
  if (known.size() > 100000) known.clear();
  known.emplace(key, holds);
  return holds;
}

void CheckText(Transcoder& transcoder, std::string_view text) {
  gText = text;
  const Converted out = Convert(transcoder, text);
  // Its meaning: the text read into UTF-8, malformed bytes as U+FFFD.
  const Converted meaning = ConvertFresh(gFrom, CodePageId::Utf8, text);
  if (!IsUtf8(meaning.text)) Fail("reading into UTF-8 gave malformed UTF-8", meaning.text);

  if (gTo == CodePageId::Utf8) {
    if (!IsUtf8(out.text)) Fail("the UTF-8 result is malformed", out.text);
  }
  // Every byte of the result belongs to a character of the target code page.
  const Converted read = ConvertFresh(gTo, CodePageId::Utf8, out.text);
  if (read.replaced != 0) Fail("the result holds bytes its code page cannot read", out.text);

  // What it must mean: each character of the text, or "?" where the target cannot hold it.
  std::string expected;
  std::size_t unheld = 0;
  for (std::size_t pos = 0, length = 0; pos < meaning.text.size(); pos += length) {
    Utf8CodePointAt(meaning.text, pos, length);
    const std::string_view character = std::string_view(meaning.text).substr(pos, length);
    if (gTo == CodePageId::Utf8 || Holds(gTo, character)) {
      expected += character;
    } else {
      expected += '?';
      ++unheld;
    }
  }
  if (read.text != expected) Fail("the result does not read as the text's characters", read.text, expected);
  const std::size_t expectedReplaced = gTo == CodePageId::Utf8 ? meaning.replaced : unheld;
  if (out.replaced != expectedReplaced) {
    std::fprintf(stderr, "  replaced %zu, expected %zu\n", out.replaced, expectedReplaced);
    Fail("the count of replaced characters is wrong", out.text, expected);
  }

  // Nothing replaced: back in the source code page, the text is as the source writes its
  // characters: the same bytes, but for characters with two codes (cp932) and codes the source
  // reads but cannot write again (ICU's EUC-JP reads 0x8E 0xE0 as U+00A2), which the source's
  // own conversion of the characters replaces as well.
  if (out.replaced == 0) {
    const Converted back = ConvertFresh(gTo, gFrom, out.text);
    const Converted canonical = ConvertFresh(CodePageId::Utf8, gFrom, meaning.text);
    if (back.text != canonical.text || back.replaced != canonical.replaced)
      Fail("the round trip changed the text", back.text, canonical.text);
    if (gFrom == CodePageId::Utf8 && back.text != text) Fail("the round trip changed UTF-8", back.text, text);
  }
  if (gFrom == CodePageId::Utf8 && gTo == CodePageId::Utf8 && IsUtf8(text) && out.text != text)
    Fail("well-formed UTF-8 was changed", out.text, text);

  // Printable ASCII is itself in every code page here.
  bool printable = true;
  for (char c : text) printable = printable && c >= 0x20 && c < 0x7F;
  if (printable && (out.text != text || out.replaced != 0)) Fail("printable ASCII was changed", out.text, text);

  // The quick way, when it takes the text, writes what Append writes.
  std::vector<char> room(text.size() * 3 + 16);
  if (const char* end = transcoder.ConvertQuickly(text, room.data())) {
    const std::string_view quick(room.data(), static_cast<std::size_t>(end - room.data()));
    if (quick != out.text || out.replaced != 0) Fail("ConvertQuickly differs from Append", quick, out.text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  gFrom = kPages[data[0] % 3];
  gTo = kPages[data[0] / 3 % 3];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Transcoder transcoder(gFrom, gTo);
  if (transcoder.From() != gFrom || transcoder.To() != gTo) Fail("the transcoder names other code pages");
  if ((data[0] & 0x80) == 0 || text.empty()) {
    CheckText(transcoder, text);
    return 0;
  }
  // Two texts through one transcoder, as the passes convert field after field: the first must
  // leave nothing behind that changes the second, however it ends.
  const std::size_t split = static_cast<unsigned char>(text[0]) % text.size();
  text.remove_prefix(1);
  const std::string_view first = text.substr(0, split), second = text.substr(split);
  CheckText(transcoder, first);
  const Converted fresh = ConvertFresh(gFrom, gTo, second);
  gText = second;
  const Converted after = Convert(transcoder, second);
  if (after.text != fresh.text || after.replaced != fresh.replaced)
    Fail("a text converted after another differs from the same text alone", after.text, fresh.text);
  CheckText(transcoder, second);
  return 0;
}
