#include "convert/html_decode.h"

#include <cstring>

#include "platform/byte_search.h"

namespace quorvel {

namespace {

// Whether `pattern` stands at `pos` (<= the text's size). A pattern of known length compares
// without a call.
template <std::size_t N>
bool At(std::string_view text, std::size_t pos, const char (&pattern)[N]) {
  return text.size() - pos >= N - 1 && std::memcmp(text.data() + pos, pattern, N - 1) == 0;
}

// The decoding is four passes in a row: "<br>", "&amp;", "&lt;", "&gt;", each over the result of
// the one before. One walk gives the same text: the passes put in only CR LF, "&", "<" and ">",
// so the only text a pass makes for a later one is the "&" of "&amp;" joining the "lt;" or "gt;"
// behind it ("&amp;lt;" is "<"); everything else a pass puts in is never matched again.
// Returns the length of the escape at `pos` and sets `out` to its decoded text, or returns 0.
std::size_t EscapeAt(std::string_view text, std::size_t pos, std::string_view& decoded) {
  if (text[pos] == '<') {
    if (!At(text, pos, "<br>")) return 0;
    decoded = "\r\n";
    return 4;
  }
  if (At(text, pos, "&amp;")) {
    // The "&" that stays begins "&lt;" or "&gt;" with the text behind it.
    if (At(text, pos + 5, "lt;")) decoded = "<";
    else if (At(text, pos + 5, "gt;")) decoded = ">";
    else {
      decoded = "&";
      return 5;
    }
    return 8;
  }
  if (At(text, pos, "&lt;")) decoded = "<";
  else if (At(text, pos, "&gt;")) decoded = ">";
  else return 0;
  return 4;
}

// The next "<" or "&" at or after `from`.
std::size_t NextMarkup(std::string_view text, std::size_t from) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
#ifdef __SSE2__
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i amp = _mm_set1_epi8('&');
  for (; i + 16 <= n; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, lt), _mm_cmpeq_epi8(block, amp))));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    if (s[i] == '<' || s[i] == '&') return i;
  }
  return std::string_view::npos;
}

}  // namespace

void AppendHTMLDecoded(std::string& out, std::string_view text, const CodePage& codePage) {
  std::size_t copied = 0;  // text before this is in `out`
  std::size_t known = 0;   // a character start at or before the next candidate
  for (std::size_t at = NextMarkup(text, 0); at != std::string_view::npos;) {
    // A "<" or "&" that is the second byte of a character starts no escape.
    if (!codePage.IsCharStart(text, known, at)) {
      known = codePage.NextCharStartAfter(text, known, at);
      at = NextMarkup(text, known);
      continue;
    }
    std::string_view decoded;
    std::size_t length = EscapeAt(text, at, decoded);
    if (length == 0) {
      known = at + 1;
      at = NextMarkup(text, known);
      continue;
    }
    out.append(text.substr(copied, at - copied));
    out.append(decoded);
    copied = known = at + length;
    at = NextMarkup(text, known);
  }
  out.append(text.substr(copied));
}

std::string HTMLDecode(std::string_view text, const CodePage& codePage) {
  std::string out;
  out.reserve(text.size());
  AppendHTMLDecoded(out, text, codePage);
  return out;
}

}  // namespace quorvel
