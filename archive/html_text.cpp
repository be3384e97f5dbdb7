#include "archive/html_text.h"

#include <cstdint>

namespace quorvel::archive {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Calls emit(codePoint, bytes) for each character of `utf8`, with malformed sequences,
// control characters (but LF and tab) and noncharacters replaced by U+FFFD; CR is dropped.
template <typename Emit>
void ForEachShownChar(std::string_view utf8, Emit emit) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      if (lead == '\r') {
        ++i;
        continue;
      }
      if ((lead < 0x20 && lead != '\n' && lead != '\t') || lead == 0x7F)
        emit(0xFFFD, kReplacement);
      else
        emit(lead, utf8.substr(i, 1));
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0, minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F, minimum = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F, minimum = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07, minimum = 0x10000;
    bool valid = length != 0 && i + length <= size;
    for (std::size_t k = 1; valid && k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) valid = false;
      else code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    valid = valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (!valid) {
      emit(0xFFFD, kReplacement);
      // A malformed sequence is skipped up to the next byte that may begin a character.
      ++i;
      while (i < size && (bytes[i] & 0xC0) == 0x80) ++i;
      continue;
    }
    const bool control = code >= 0x80 && code <= 0x9F;
    const bool nonCharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
    if (control || nonCharacter)
      emit(0xFFFD, kReplacement);
    else
      emit(code, utf8.substr(i, length));
    i += length;
  }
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
    char c = text[at + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[k]) return false;
  }
  return true;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view utf8) {
  ForEachShownChar(utf8, [&out](std::uint32_t code, std::string_view bytes) {
    switch (code) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += bytes;
    }
  });
}

std::string Escaped(std::string_view utf8) {
  std::string out;
  AppendEscaped(out, utf8);
  return out;
}

void AppendJsStringContent(std::string& out, std::string_view utf8) {
  ForEachShownChar(utf8, [&out](std::uint32_t code, std::string_view bytes) {
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      case 0x2028: out += "\\u2028"; break;
      case 0x2029: out += "\\u2029"; break;
      default: out += bytes;
    }
  });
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
