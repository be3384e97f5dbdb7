// HTMLDecode, one walk over the text, against the four plain replacement passes it stands for,
// in each code page.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "convert/html_decode.h"
#include "fuzz/print_bytes.h"
#include "platform/code_page.h"

namespace {

using namespace quorvel;

[[noreturn]] void Fail(const char* what, const CodePage& page, std::string_view text,
                       std::string_view got, std::string_view expected) {
  std::fprintf(stderr, "html_decode_fuzz [%s]: %s\n", page.Name().data(), what);
  PrintBytes("text", text);
  PrintBytes("got", got);
  PrintBytes("expected", expected);
  std::abort();
}

// "<br>", "&amp;", "&lt;", "&gt;" in turn, each pass a left-to-right walk over the characters
// of what the pass before left, replacing where a character begins with the pattern.
std::string ByFourPasses(std::string text, const CodePage& page) {
  const std::pair<std::string_view, std::string_view> passes[] = {
      {"<br>", "\r\n"}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}};
  for (const auto& [from, to] : passes) {
    std::string result;
    std::size_t pos = 0;
    while (pos < text.size()) {
      if (text.compare(pos, from.size(), from) == 0) {
        result += to;
        pos += from.size();
      } else {
        const std::size_t length = page.CharLengthAt(text, pos);
        result.append(text, pos, length);
        pos += length;
      }
    }
    text = std::move(result);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (CodePageId id : {CodePageId::Cp932, CodePageId::EucJp, CodePageId::Utf8}) {
    const CodePage& page = CodePage::Get(id);
    const std::string expected = ByFourPasses(std::string(text), page);
    const std::string decoded = HTMLDecode(text, page);
    if (decoded != expected) Fail("HTMLDecode differs from the four passes", page, text, decoded, expected);
    // Appending keeps what is there and adds the same text.
    std::string appended = "From: \x81";
    AppendHTMLDecoded(appended, text, page);
    if (appended != "From: \x81" + expected)
      Fail("AppendHTMLDecoded differs from HTMLDecode", page, text, appended, "From: \x81" + expected);
    // The text is walked from its own start, whatever the text before it in the buffer ends in.
    if (size > 0) {
      const std::string_view tail = text.substr(1);
      const std::string tailExpected = ByFourPasses(std::string(tail), page);
      const std::string tailDecoded = HTMLDecode(tail, page);
      if (tailDecoded != tailExpected)
        Fail("HTMLDecode of a view inside a buffer differs", page, tail, tailDecoded, tailExpected);
    }
  }
  return 0;
}
