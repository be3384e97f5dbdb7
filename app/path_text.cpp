#include "app/path_text.h"

#include <cstdint>
#include <optional>

#include "platform/ascii_text.h"
#include "platform/code_page.h"

namespace quorvel::app {

namespace {

// U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE: invisible, and without effect
// on a left-to-right path.
constexpr std::string_view kOpen = "\xE2\x81\xA8";
constexpr std::string_view kClose = "\xE2\x81\xA9";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr char kHex[] = "0123456789ABCDEF";

// A name that can stand in the text as it is: UTF-8, and no mark in it that would be taken for
// one of ours.
bool IsPlainName(std::string_view name) {
  return IsValidUtf8(name) && name.find(kOpen) == std::string_view::npos &&
         name.find(kClose) == std::string_view::npos;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
}

// The character's reading when cp932 gives exactly these bytes back from it, else nothing.
bool AppendReading(std::string& out, std::string_view character) {
  const auto first = static_cast<unsigned char>(character[0]);
  if (character.size() == 1 && first < 0x80) {
    if (first < 0x20 || first == 0x7F || first == '%') return false;
    out += character;
    return true;
  }
  const CodePage& cp932 = CodePage::Cp932();
  const std::string reading = cp932.Decode(character);
  // C1 controls (U+0080 to U+009F) would be drawn as nothing.
  const bool control = reading.size() == 2 && static_cast<unsigned char>(reading[0]) == 0xC2 &&
                       static_cast<unsigned char>(reading[1]) < 0xA0;
  if (control || reading.find(kReplacement) != std::string::npos) return false;
  if (cp932.Encode(reading) != std::string(character)) return false;
  out += reading;
  return true;
}

void AppendMarkedName(std::string& out, std::string_view name) {
  const CodePage& cp932 = CodePage::Cp932();
  out += kOpen;
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t length = cp932.CharLengthAt(name, pos);
    const std::string_view character = name.substr(pos, length);
    if (!AppendReading(out, character)) AppendEscaped(out, character);
    pos += length;
  }
  out += kClose;
}

// The bytes of one UTF-8 character at `pos` of valid text: its lead byte tells how many.
std::size_t Utf8Length(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return length <= text.size() - pos ? length : text.size() - pos;
}

void AppendMarkedBytes(std::string& out, std::string_view marked) {
  const CodePage& cp932 = CodePage::Cp932();
  for (std::size_t pos = 0; pos < marked.size();) {
    if (marked[pos] == '%' && pos + 2 < marked.size()) {
      if (const std::optional<std::uint32_t> byte = HexValue(marked.substr(pos + 1, 2))) {
        out += static_cast<char>(*byte);
        pos += 3;
        continue;
      }
    }
    const std::size_t length = Utf8Length(marked, pos);
    const std::string_view character = marked.substr(pos, length);
    if (length == 1) {
      out += character;
    } else if (std::optional<std::string> bytes = cp932.Encode(character)) {
      out += *bytes;
    } else {
      out += character;
    }
    pos += length;
  }
}

// The bytes with each part between the separators turned into text by `append`; the separators
// as they are.
template <typename Append>
std::string EachPart(std::string_view bytes, std::string_view separators, Append append) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::size_t start = 0;;) {
    const std::size_t end = bytes.find_first_of(separators, start);
    append(text, bytes.substr(start, end - start));
    if (end == std::string_view::npos) break;
    text += bytes[end];
    start = end + 1;
  }
  return text;
}

}  // namespace

std::string PathTextOf(std::string_view bytes) {
  if (IsPlainName(bytes)) return std::string(bytes);
  return EachPart(bytes, "/", [](std::string& text, std::string_view name) {
    if (IsPlainName(name))
      text += name;
    else
      AppendMarkedName(text, name);
  });
}

std::string PathBytesOf(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t open = text.find(kOpen, pos);
    bytes += text.substr(pos, open - pos);
    if (open == std::string_view::npos) break;
    const std::size_t start = open + kOpen.size();
    const std::size_t close = text.find(kClose, start);
    AppendMarkedBytes(bytes, text.substr(start, close - start));
    pos = close == std::string_view::npos ? text.size() : close + kClose.size();
  }
  return bytes;
}

std::string ReadableText(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return EachPart(bytes, "/ \t\r\n", [](std::string& text, std::string_view part) {
    text += IsValidUtf8(part) ? std::string(part) : CodePage::Cp932().Decode(part);
  });
}

}  // namespace quorvel::app
