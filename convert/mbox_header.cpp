#include "convert/mbox_header.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quorvel {

namespace {

// UTF-8 bytes in one encoded word: 56 base64 characters, 68 in all, so that "Subject: " and one
// word stay within 78. A multiple of 3, so that a full word needs no padding.
constexpr std::size_t kWordBytes = 42;

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5322 atext: the characters of an atom.
bool IsAtext(char c) {
  return IsAlnum(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool IsPrintableAscii(char c) { return c >= 0x21 && c <= 0x7E; }

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool IsDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (text[i - 1] == '.') return false;
    } else if (!IsAtext(text[i])) {
      return false;
    }
  }
  return true;
}

bool IsHostName(std::string_view text) {
  std::size_t labels = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view label = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (char c : label) {
      if (!IsAlnum(c) && c != '-') return false;
    }
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels >= 2;
}

std::size_t Base64Length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

void AppendBase64(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t at = out.size();
  out.resize(at + Base64Length(bytes.size()));
  char* p = out.data() + at;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{s[i]} << 16 | std::uint32_t{s[i + 1]} << 8 | s[i + 2];
    p[0] = kDigits[v >> 18];
    p[1] = kDigits[(v >> 12) & 63];
    p[2] = kDigits[(v >> 6) & 63];
    p[3] = kDigits[v & 63];
    p += 4;
  }
  if (i < bytes.size()) {
    std::uint32_t v = std::uint32_t{s[i]} << 16;
    if (i + 1 < bytes.size()) v |= std::uint32_t{s[i + 1]} << 8;
    p[0] = kDigits[v >> 18];
    p[1] = kDigits[(v >> 12) & 63];
    p[2] = i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    p[3] = '=';
  }
}

// Whether `text` can be written as it is: words of `allowed` characters parted by single
// spaces, each short enough to stand on a line of at most `limit` characters (the first after
// "Name: "). Text that an RFC 2047 reader could take for an encoded word never can.
template <typename Allowed>
bool WritesPlain(std::string_view name, std::string_view text, std::size_t limit, Allowed allowed) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ' ||
      text.find("=?") != std::string_view::npos || text.find("  ") != std::string_view::npos)
    return false;
  for (char c : text) {
    if (c != ' ' && !allowed(c)) return false;
  }
  std::size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    std::size_t space = text.find(' ', start);
    std::size_t length = (space == std::string_view::npos ? text.size() : space) - start;
    // The first word follows "Name: ", every other one fits on a line of its own.
    if ((first ? name.size() + 2 : 1) + length > limit) return false;
    first = false;
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return true;
}

void AppendPlainWords(HeaderField& field, std::string_view text, std::size_t limit) {
  std::size_t start = 0;
  while (true) {
    std::size_t space = text.find(' ', start);
    field.Token(text.substr(start, space == std::string_view::npos ? space : space - start), limit);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
}

void AppendBWord(std::string& out, HeaderField& field, std::string_view bytes) {
  field.Place(12 + Base64Length(bytes.size()), kFoldAt);
  out += "=?UTF-8?B?";
  AppendBase64(out, bytes);
  out += "?=";
}

// A "Q" word of one character: letters and digits as they are, every other byte as "=XX", which
// RFC 2047 allows in a phrase as well.
void AppendQWord(HeaderField& field, std::string_view character) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string word = "=?UTF-8?Q?";
  for (char c : character) {
    if (IsAlnum(c)) {
      word += c;
    } else {
      word += '=';
      word += kHex[static_cast<unsigned char>(c) >> 4];
      word += kHex[static_cast<unsigned char>(c) & 15];
    }
  }
  word += "?=";
  field.Token(word, kFoldAt);
}

// RFC 2047 words of whole UTF-8 characters; a reader joins adjacent words without the spaces
// between them, so every character of the text, spaces too, comes back. Some readers join the
// base64 of adjacent words before they decode it, and lose what follows a padded word: every
// word but the last ends after a whole number of 3-byte groups. Where no character ends on such
// a length within a word, one character goes into a "Q" word of its own, which has no padding,
// and the words after it line up again.
void AppendEncodedWords(std::string& out, HeaderField& field, std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    if (utf8.size() - pos <= kWordBytes) {
      AppendBWord(out, field, utf8.substr(pos));
      return;
    }
    std::size_t end = pos + kWordBytes;
    while (end > pos && (IsContinuationByte(utf8[end]) || (end - pos) % 3 != 0)) --end;
    if (end > pos) {
      AppendBWord(out, field, utf8.substr(pos, end - pos));
      pos = end;
      continue;
    }
    end = pos + 1;
    while (end < utf8.size() && IsContinuationByte(utf8[end])) ++end;
    AppendQWord(field, utf8.substr(pos, end - pos));
    pos = end;
  }
}

}  // namespace

bool IsValidMailAddress(std::string_view text) {
  if (text.size() > 254) return false;
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at == 0 || at > 64) return false;
  return IsDotAtom(text.substr(0, at)) && IsHostName(text.substr(at + 1));
}

namespace {

// Whether one of the eight bytes of `word` is a control (below 0x20, or 0x7F), or 0xC2 or 0xE2,
// which begin the other characters MakeHeaderText replaces. Exact: the usual test for a byte
// below a bound, and for a zero byte after an exclusive or.
bool MayHoldReplaced(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  auto below = [](std::uint64_t v, std::uint64_t bound) {
    return (v - bound * kOnes) & ~v & kHigh;
  };
  return (below(word, 0x20) | below(word ^ (0x7F * kOnes), 1) | below(word ^ (0xC2 * kOnes), 1) |
          below(word ^ (0xE2 * kOnes), 1)) != 0;
}

}  // namespace

void MakeHeaderText(std::string& utf8) {
  char* const begin = utf8.data();
  const std::size_t n = utf8.size();
  const auto* s = reinterpret_cast<const unsigned char*>(begin);
  // Most texts hold nothing to replace: they are only read, up to the first byte that may begin
  // something to replace.
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= n; i += 8) {
    std::memcpy(&word, s + i, 8);
    if (MayHoldReplaced(word)) break;
  }
  while (i < n && s[i] >= 0x20 && s[i] != 0x7F && s[i] != 0xC2 && s[i] != 0xE2) ++i;
  if (i == n) return;
  char* out = begin + i;
  for (; i < n; ++i) {
    const unsigned char c = s[i];
    if (c < 0x20 || c == 0x7F) {
      *out++ = ' ';
    } else if (c == 0xC2 && i + 1 < n && s[i + 1] >= 0x80 && s[i + 1] <= 0x9F) {
      *out++ = ' ';  // U+0080 to U+009F
      ++i;
    } else if (c == 0xE2 && i + 2 < n && s[i + 1] == 0x80 &&
               (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) {
      *out++ = ' ';  // U+2028, U+2029
      i += 2;
    } else {
      *out++ = static_cast<char>(c);
    }
  }
  utf8.resize(static_cast<std::size_t>(out - begin));
}

bool CutHeaderText(std::string& utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return false;
  std::size_t end = maxBytes;
  while (end > 0 && IsContinuationByte(utf8[end])) --end;
  utf8.resize(end);
  utf8 += "\u2026";
  return true;
}

HeaderField::HeaderField(std::string& out, std::string_view name) : out_(out) {
  lineStart_ = out.size();
  out_ += name;
  out_ += ':';
}

void HeaderField::Token(std::string_view token, std::size_t limit) {
  Place(token.size(), limit);
  out_ += token;
}

void HeaderField::Place(std::size_t length, std::size_t limit) {
  if (!first_ && out_.size() - lineStart_ + 1 + length > limit) {
    out_ += '\n';
    lineStart_ = out_.size();
  }
  out_ += ' ';
  first_ = false;
}

void AppendUnstructured(std::string& out, std::string_view name, std::string_view text,
                        std::size_t plainLimit) {
  HeaderField field(out, name);
  if (WritesPlain(name, text, plainLimit, IsPrintableAscii))
    AppendPlainWords(field, text, kFoldAt);
  else
    AppendEncodedWords(out, field, text);
  field.End();
}

void AppendFromField(std::string& out, std::string_view name, std::string_view address) {
  HeaderField field(out, "From");
  if (name.empty()) {
    field.Token(address, kLineLimit);
    field.End();
    return;
  }
  constexpr std::string_view kFrom = "From";
  auto quotable = [](char c) { return c == ' ' || IsPrintableAscii(c); };
  const auto escapes = static_cast<std::size_t>(
      std::count_if(name.begin(), name.end(), [](char c) { return c == '"' || c == '\\'; }));
  const std::size_t quotedLength = name.size() + escapes + 2;
  if (WritesPlain(kFrom, name, kFoldAt, IsAtext)) {
    AppendPlainWords(field, name, kFoldAt);
  } else if (name.find("=?") == std::string_view::npos &&
             std::all_of(name.begin(), name.end(), quotable) &&
             kFrom.size() + 2 + quotedLength <= kFoldAt) {
    field.Place(quotedLength, kFoldAt);
    out += '"';
    for (char c : name) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  } else {
    AppendEncodedWords(out, field, name);
  }
  field.Place(address.size() + 2, kFoldAt);
  out += '<';
  out += address;
  out += '>';
  field.End();
}

}  // namespace quorvel
