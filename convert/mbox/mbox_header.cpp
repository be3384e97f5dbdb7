#include "convert/mbox/mbox_header.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace quorvel {

namespace {

// UTF-8 bytes in one encoded word: 56 base64 characters, 68 in all, so that "Subject: " and one
// word stay within 78. A multiple of 3, so that a full word needs no padding.
constexpr std::size_t kWordBytes = 42;

constexpr bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5322 atext, the characters of an atom, by byte: every byte of an address is tested.
constexpr auto kAtext = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) table[c] = IsAlnum(static_cast<char>(c));
  for (char c : std::string_view("!#$%&'*+-/=?^_`{|}~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool IsAtext(char c) { return kAtext[static_cast<unsigned char>(c)]; }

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

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two base64 digits of every 12 bits: a group of three bytes takes two lookups.
constexpr auto kBase64Pairs = [] {
  std::array<char, 2 * 4096> pairs{};
  for (std::size_t v = 0; v < 4096; ++v) {
    pairs[2 * v] = kBase64Digits[v >> 6];
    pairs[2 * v + 1] = kBase64Digits[v & 63];
  }
  return pairs;
}();

char* PutBase64(char* p, std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{s[i]} << 16 | std::uint32_t{s[i + 1]} << 8 | s[i + 2];
    std::memcpy(p, &kBase64Pairs[2 * (v >> 12)], 2);
    std::memcpy(p + 2, &kBase64Pairs[2 * (v & 0xFFF)], 2);
    p += 4;
  }
  constexpr const char* kDigits = kBase64Digits;
  if (i < bytes.size()) {
    std::uint32_t v = std::uint32_t{s[i]} << 16;
    if (i + 1 < bytes.size()) v |= std::uint32_t{s[i + 1]} << 8;
    p[0] = kDigits[v >> 18];
    p[1] = kDigits[(v >> 12) & 63];
    p[2] = i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    p[3] = '=';
    p += 4;
  }
  return p;
}

// Whether a text holds a byte past ASCII: such a text is never written as it is.
bool HoldsNonAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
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

void PutPlainWords(HeaderField& field, std::string_view text, std::size_t limit) {
  std::size_t start = 0;
  while (true) {
    std::size_t space = text.find(' ', start);
    field.Token(text.substr(start, space == std::string_view::npos ? space : space - start), limit);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
}

std::size_t QWordLength(std::string_view character) {
  std::size_t length = 12;
  for (char c : character) length += IsAlnum(c) ? 1u : 3u;
  return length;
}

std::size_t EncodedWordLength(std::string_view bytes, bool q) {
  return q ? QWordLength(bytes) : 12 + Base64Length(bytes.size());
}

// A "B" word of the bytes, or a "Q" word of one character: letters and digits as they are, every
// other byte as "=XX", which RFC 2047 allows in a phrase as well.
void WriteEncodedWord(HeaderField& field, std::string_view bytes, bool q) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!q) {
    field.Write("=?UTF-8?B?");
    field.Cursor() = PutBase64(field.Cursor(), bytes);
    field.Write("?=");
    return;
  }
  field.Write("=?UTF-8?Q?");
  for (char c : bytes) {
    if (IsAlnum(c)) {
      field.Write(c);
    } else {
      field.Write('=');
      field.Write(kHex[static_cast<unsigned char>(c) >> 4]);
      field.Write(kHex[static_cast<unsigned char>(c) & 15]);
    }
  }
  field.Write("?=");
}

struct WordEnd {
  std::size_t end;
  bool q;
};

// Where the encoded word that begins at `pos` ends. RFC 2047 words hold whole UTF-8 characters;
// a reader joins adjacent words without the spaces between them, so every character of the
// text, spaces too, comes back. Some readers join the base64 of adjacent words before they
// decode it, and lose what follows a padded word: a word ends after a whole number of 3-byte
// groups unless it ends the text and `mayPad`. Where no character ends on such a length within
// a word, one character goes into a "Q" word of its own, which has no padding, and the words
// after it line up again.
WordEnd NextEncodedWord(std::string_view utf8, std::size_t pos, bool mayPad) {
  const std::size_t rest = utf8.size() - pos;
  if (rest <= kWordBytes && (mayPad || rest % 3 == 0)) return {utf8.size(), false};
  auto endsWholeGroups = [&](std::size_t at) {
    return (at - pos) % 3 == 0 && (at == utf8.size() || !IsContinuationByte(utf8[at]));
  };
  std::size_t end = pos + std::min(rest, kWordBytes);
  while (end > pos && !endsWholeGroups(end)) --end;
  if (end > pos) return {end, false};
  end = pos + 1;
  while (end < utf8.size() && IsContinuationByte(utf8[end])) ++end;
  return {end, true};
}

void PutEncodedWords(HeaderField& field, std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto [end, q] = NextEncodedWord(utf8, pos, true);
    const std::string_view bytes = utf8.substr(pos, end - pos);
    field.Place(EncodedWordLength(bytes, q), kFoldAt);
    WriteEncodedWord(field, bytes, q);
    pos = end;
  }
}

// RFC 5322's specials, by byte: in a phrase they stand only inside a quoted string.
constexpr auto kSpecials = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("()<>[]:;@\\,.\"")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool IsSpecial(char c) { return kSpecials[static_cast<unsigned char>(c)]; }

bool IsQuotedPairChar(char c) { return c == '"' || c == '\\'; }

// The length of an ASCII name as a quoted string, or 0 when it is written otherwise: when it
// holds a control, or text that an RFC 2047 reader could take for an encoded word, or holds no
// special and does not fit on the line after "From: ". A name that holds a special is quoted
// however long: in encoded words, notmuch would take it apart there.
std::size_t QuotedLength(std::string_view name) {
  constexpr std::string_view kFrom = "From";
  auto quotable = [](char c) { return c == ' ' || IsPrintableAscii(c); };
  if (name.find("=?") != std::string_view::npos || !std::all_of(name.begin(), name.end(), quotable))
    return 0;
  const auto escapes =
      static_cast<std::size_t>(std::count_if(name.begin(), name.end(), IsQuotedPairChar));
  const std::size_t quotedLength = name.size() + escapes + 2;
  const bool special = std::any_of(name.begin(), name.end(), IsSpecial);
  return special || kFrom.size() + 2 + quotedLength <= kFoldAt ? quotedLength : 0;
}

// Whether a name is written as a quoted string of encoded words: it holds a special, and is
// past ASCII or holds text an RFC 2047 reader could take for an encoded word.
bool IsQuotedWordsName(std::string_view name, bool ascii) {
  return std::any_of(name.begin(), name.end(), IsSpecial) &&
         (!ascii || name.find("=?") != std::string_view::npos);
}

void WriteQuotedPairs(HeaderField& field, std::string_view chars) {
  for (char c : chars) {
    field.Write('\\');
    field.Write(c);
  }
}

// A name past ASCII, or one that looks like an encoded word, that holds a special: its text in
// encoded words inside a quoted string, each '"' and '\' a quoted pair between the words, all
// 7-bit. notmuch decodes the encoded words of the field before it parses it, so the specials
// must come out inside the quotes, and no word may give a quote or backslash, which would end
// the string there or make a false address. Python's email decodes a word in a quoted string
// only at its start or after white space or another word: after a quoted pair the string
// closes and a new one opens (Dovecot and mutt show a space there). Folds fall between the
// words of a text, whose space every reader drops; one where a string opens again only when the
// line would pass 998, since that space stays.
void PutQuotedWords(HeaderField& field, std::string_view name) {
  auto pairsAt = [name](std::size_t pos) {
    std::size_t end = pos;
    while (end < name.size() && IsQuotedPairChar(name[end])) ++end;
    return end - pos;
  };
  enum class After { kNothing, kWord, kPair } after = After::kNothing;
  std::size_t pos = pairsAt(0);
  if (pos > 0) {
    field.Place(1 + 2 * pos, kFoldAt);
    field.Write('"');
    WriteQuotedPairs(field, name.substr(0, pos));
    after = After::kPair;
  }
  while (pos < name.size()) {
    std::size_t textEnd = pos;
    while (textEnd < name.size() && !IsQuotedPairChar(name[textEnd])) ++textEnd;
    const std::string_view text = name.substr(pos, textEnd - pos);
    const std::size_t pairs = pairsAt(textEnd);
    const bool last = textEnd + pairs == name.size();
    for (std::size_t at = 0; at < text.size();) {
      const auto [end, q] = NextEncodedWord(text, at, last);
      const std::string_view bytes = text.substr(at, end - at);
      // The word and what must follow it on its line: the quoted pairs after the text, and
      // the closing quote.
      const std::size_t length =
          EncodedWordLength(bytes, q) + (end == text.size() ? 2 * pairs + (last ? 1 : 0) : 0);
      if (after == After::kNothing) {
        field.Place(1 + length, kFoldAt);
        field.Write('"');
      } else if (after == After::kWord) {
        field.Place(length, kFoldAt);
      } else if (field.Fits(2 + length, kLineLimit)) {
        field.Write("\"\"");
      } else {
        field.Write('"');
        field.Place(1 + length, kFoldAt);
        field.Write('"');
      }
      WriteEncodedWord(field, bytes, q);
      after = After::kWord;
      at = end;
    }
    WriteQuotedPairs(field, name.substr(textEnd, pairs));
    after = After::kPair;
    pos = textEnd + pairs;
  }
  field.Write('"');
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

// Whether the character at `i` is one MakeHeaderText replaces: a control (below 0x20, or 0x7F),
// U+0080 to U+009F, U+2028 or U+2029.
bool IsReplaced(const unsigned char* s, std::size_t n, std::size_t i) {
  const unsigned char c = s[i];
  if (c < 0x20 || c == 0x7F) return true;
  if (c == 0xC2) return i + 1 < n && s[i + 1] >= 0x80 && s[i + 1] <= 0x9F;
  if (c == 0xE2) return i + 2 < n && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9);
  return false;
}

// The bytes of a character IsReplaced took, by its first byte.
std::size_t ReplacedLength(unsigned char first) {
  return first == 0xC2 ? 2 : first == 0xE2 ? 3 : 1;
}

}  // namespace

std::size_t MakeHeaderText(char* utf8, std::size_t size) {
  const std::size_t n = size;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  // Most texts hold nothing to replace: they are only read, up to the first character to
  // replace. 0xE2 begins many characters that stay (U+2000 to U+2FFF: "…", "■", "→").
  std::size_t i = 0;
  while (true) {
    std::uint64_t word;
    for (; i + 8 <= n; i += 8) {
      std::memcpy(&word, s + i, 8);
      if (MayHoldReplaced(word)) break;
    }
    // The last bytes in the word that ends the text, read again in part.
    if (i + 8 > n && i < n && n >= 8) {
      std::memcpy(&word, s + n - 8, 8);
      if (!MayHoldReplaced(word)) return n;
    }
    while (i < n && s[i] >= 0x20 && s[i] != 0x7F && s[i] != 0xC2 && s[i] != 0xE2) ++i;
    if (i == n) return n;
    if (IsReplaced(s, n, i)) break;
    ++i;
  }
  char* out = utf8 + i;
  for (; i < n; ++i) {
    if (IsReplaced(s, n, i)) {
      i += ReplacedLength(s[i]) - 1;  // before the space takes the place of its first byte
      *out++ = ' ';
    } else {
      *out++ = static_cast<char>(s[i]);
    }
  }
  return static_cast<std::size_t>(out - utf8);
}

std::size_t CutHeaderText(char* utf8, std::size_t size, std::size_t maxBytes) {
  if (size <= maxBytes) return size;
  std::size_t end = maxBytes;
  while (end > 0 && IsContinuationByte(utf8[end])) --end;
  constexpr std::string_view kEllipsis = "\u2026";
  std::memcpy(utf8 + end, kEllipsis.data(), kEllipsis.size());
  return end + kEllipsis.size();
}

HeaderField::HeaderField(char* out, std::string_view name) : at_(out), lineStart_(out) {
  Write(name);
  Write(':');
}

char* PutUnstructured(char* out, std::string_view name, std::string_view text,
                      std::size_t plainLimit) {
  HeaderField field(out, name);
  if (!HoldsNonAscii(text) && WritesPlain(name, text, plainLimit, IsPrintableAscii))
    PutPlainWords(field, text, kFoldAt);
  else
    PutEncodedWords(field, text);
  return field.End();
}

namespace {

// The name of a From field as a phrase: atoms, a quoted string, or encoded words, inside a
// quoted string when they hold a special.
void PutPhrase(HeaderField& field, std::string_view name) {
  // A name past ASCII, as nearly every name of a Japanese board, is encoded words.
  const bool ascii = !HoldsNonAscii(name);
  std::size_t quotedLength = 0;
  if (ascii && WritesPlain("From", name, kFoldAt, IsAtext)) {
    PutPlainWords(field, name, kFoldAt);
  } else if (IsQuotedWordsName(name, ascii)) {
    PutQuotedWords(field, name);
  } else if (ascii && (quotedLength = QuotedLength(name)) != 0) {
    field.Place(quotedLength, kFoldAt);
    field.Write('"');
    for (char c : name) {
      if (IsQuotedPairChar(c)) field.Write('\\');
      field.Write(c);
    }
    field.Write('"');
  } else {
    PutEncodedWords(field, name);
  }
}

}  // namespace

std::size_t FromNameLength(std::string_view name) {
  if (name.empty()) return 0;
  thread_local std::string room;
  room.resize(FieldBound("From", name.size()));
  HeaderField field(room.data(), "From");
  PutPhrase(field, name);
  return static_cast<std::size_t>(field.Cursor() - room.data()) - 6;  // "From: "
}

bool NameGrowsByQuotedPairs(std::string_view name) {
  return std::any_of(name.begin(), name.end(), IsQuotedPairChar) &&
         IsQuotedWordsName(name, !HoldsNonAscii(name));
}

char* PutFromField(char* out, std::string_view name, std::string_view address) {
  HeaderField field(out, "From");
  if (name.empty()) {
    field.Token(address, kLineLimit);
    return field.End();
  }
  PutPhrase(field, name);
  field.Place(address.size() + 2, kFoldAt);
  field.Write('<');
  field.Write(address);
  field.Write('>');
  return field.End();
}

}  // namespace quorvel
