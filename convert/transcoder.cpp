#include "convert/transcoder.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

constexpr std::size_t kPivotSize = 1024;

// What a replacement writes and how many there were.
struct Replacements {
  UChar malformed = 0xFFFD;  // "?" when the target cannot hold U+FFFD
  std::size_t count = 0;
};

// Malformed source bytes are replaced here, so that a target without U+FFFD does not count the
// same bytes a second time as a character it cannot hold.
void ReplaceMalformed(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  auto* replacements = static_cast<Replacements*>(const_cast<void*>(context));
  ++replacements->count;
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &replacements->malformed, 1, 0, status);
}

void ReplaceUnmappable(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                       UChar32, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  auto* replacements = static_cast<Replacements*>(const_cast<void*>(context));
  ++replacements->count;
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, "?", 1, 0, status);
}

bool IsAscii(std::string_view text) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

// The UTF-8 bytes of one character in the low three bytes, their number in the high one; 0 for
// bytes that are no character.
using Utf8Char = std::uint32_t;

// In DecodeTable::byByte: the byte begins a character of two bytes (no length is this large).
constexpr Utf8Char kLeadByte = 0x80000000u;
// In DecodeTable::byByteInLines: LF, CR or NUL, which end the text of a line.
constexpr Utf8Char kLineEnd = 0x40000000u;

// The characters of a code page of one- and two-byte characters in UTF-8, each as ICU converts
// it, made once: most texts are read through the table, and only a text holding something the
// table does not know goes through ICU, so the result is always ICU's.
struct DecodeTable {
  bool asciiSame = false;  // each ASCII byte is itself (ICU's windows-31j moves three controls)
  std::array<Utf8Char, 256> byByte{};  // a character of one byte, or kLeadByte
  std::array<Utf8Char, 256> byByteInLines{};  // the same, with kLineEnd for LF, CR and NUL
  std::vector<Utf8Char> pairs = std::vector<Utf8Char>(128 * 256);  // lead bytes from 0x80
};

Utf8Char ToUtf8Char(UConverter* converter, const char* bytes, int32_t length) {
  UChar wide[4];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter);
  const int32_t units = ucnv_toUChars(converter, wide, 4, bytes, length, &status);
  if (U_FAILURE(status) || units != 1 || (wide[0] >= 0xD800 && wide[0] <= 0xDFFF)) return 0;
  const std::uint32_t c = wide[0];
  if (c < 0x80) return 1u << 24 | c;
  if (c < 0x800) return 2u << 24 | (0x80 | (c & 0x3F)) << 8 | (0xC0 | c >> 6);
  return 3u << 24 | (0x80 | (c & 0x3F)) << 16 | (0x80 | ((c >> 6) & 0x3F)) << 8 | (0xE0 | c >> 12);
}

DecodeTable MakeDecodeTable(CodePageId id) {
  DecodeTable table;
  const CodePage& page = CodePage::Get(id);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(page.IcuName(), &status);
  if (U_FAILURE(status)) return table;  // every text goes through ICU then
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  for (int b = 0; b < 0x100; ++b) {
    const char bytes[2] = {static_cast<char>(b), 0};
    // A byte that begins a character of three bytes stays out of the table.
    if (page.CharLength(static_cast<unsigned char>(b)) == 2 && b >= 0x80) {
      table.byByte[static_cast<std::size_t>(b)] = kLeadByte;
      for (int trail = 0; trail < 0x100; ++trail) {
        const char pair[2] = {static_cast<char>(b), static_cast<char>(trail)};
        table.pairs[static_cast<std::size_t>((b - 0x80) << 8 | trail)] =
            ToUtf8Char(converter, pair, 2);
      }
    } else if (page.CharLength(static_cast<unsigned char>(b)) == 1) {
      // A byte the converter must not read as it is stays out of the table.
      std::string scratch;
      if (page.ForConverter(std::string_view(bytes, 1), scratch).data() == bytes)
        table.byByte[static_cast<std::size_t>(b)] = ToUtf8Char(converter, bytes, 1);
    }
  }
  ucnv_close(converter);
  table.asciiSame = true;
  for (std::uint32_t b = 0; b < 0x80; ++b)
    table.asciiSame = table.asciiSame && table.byByte[b] == (1u << 24 | b);
  // Printable ASCII is itself in every code page here; of the controls, ICU's windows-31j moves
  // three.
  for (std::uint32_t b = 0x20; b < 0x7F; ++b) table.byByte[b] = 1u << 24 | b;
  table.byByteInLines = table.byByte;
  for (const std::uint8_t end : {'\n', '\r', '\0'}) {
    table.byByteInLines[end] = kLineEnd;
    // A line's end never ends a character of two bytes either: such a pair goes through ICU.
    for (std::size_t lead = 0; lead < 128; ++lead) table.pairs[lead << 8 | end] = 0;
  }
  return table;
}

const DecodeTable* DecodeTableFor(CodePageId from, CodePageId to) {
  if (to != CodePageId::Utf8) return nullptr;
  if (from == CodePageId::Cp932) {
    static const DecodeTable cp932 = MakeDecodeTable(CodePageId::Cp932);
    return &cp932;
  }
  if (from == CodePageId::EucJp) {
    static const DecodeTable eucJp = MakeDecodeTable(CodePageId::EucJp);
    return &eucJp;
  }
  return nullptr;
}

// Whether the eight bytes of `word` are ASCII that a table copies as it is: printable ASCII, or
// any ASCII when `asciiSame`. Without a high bit in any byte, the sums carry into no other byte.
bool CopiesAsIs(std::uint64_t word, bool asciiSame) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  if (asciiSame) return (word & kHigh) == 0;
  const std::uint64_t belowSpace = ~(word + 0x6060606060606060ull);  // high bit: byte < 0x20
  const std::uint64_t fromDelete = word + 0x0101010101010101ull;     // high bit: byte >= 0x7F
  return ((word | belowSpace | fromDelete) & kHigh) == 0;
}

// Writes the UTF-8 of `text` at `out` (room for three bytes a byte, and one more) and returns its
// end, or nullptr when the text holds bytes the table does not know. `kInLines`: the text ends
// before its first LF, CR or NUL, and `read` is set to the bytes taken.
template <bool kInLines = false>
char* DecodeByTable(const DecodeTable& table, std::string_view text, char* out,
                    std::size_t* read = nullptr) {
  // Held apart from the table: what is written at `out` could, as far as the compiler knows,
  // change the table.
  const Utf8Char* const byByte = kInLines ? table.byByteInLines.data() : table.byByte.data();
  const Utf8Char* const pairs = table.pairs.data();
  const bool asciiSame = !kInLines && table.asciiSame;  // else the runs stop at controls
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    Utf8Char c = byByte[b];
    if (c == kLeadByte) {
      if (i + 1 >= n) return nullptr;
      c = pairs[(std::size_t{b} << 8 | s[i + 1]) - 0x8000];
      i += 2;
    } else {
      if (kInLines && c == kLineEnd) break;
      if (b < 0x80 && i + 8 <= n) {
        // A run of ASCII goes eight bytes at a time.
        std::uint64_t word;
        std::memcpy(&word, s + i, 8);
        if (CopiesAsIs(word, asciiSame)) {
          std::memcpy(out, &word, 8);
          out += 8;
          i += 8;
          continue;
        }
      }
      ++i;
    }
    if (c == 0) return nullptr;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out, &c, 4);  // the bytes in order; the fourth is written over next
    } else {
      out[0] = static_cast<char>(c & 0xFF);
      out[1] = static_cast<char>(c >> 8 & 0xFF);
      out[2] = static_cast<char>(c >> 16 & 0xFF);
    }
    out += c >> 24;
  }
  if constexpr (kInLines) *read = i;
  return out;
}

// Whether `text` is well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool IsWellFormedUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > n || s[i + 1] < low || s[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

struct Transcoder::Converters {
  UConverter* source = nullptr;
  UConverter* target = nullptr;
  Replacements replacements;
  UChar pivot[kPivotSize];
  std::string room;  // the converted text before it is appended
  std::string scratch;  // the text as the source converter reads it, when that differs
  const DecodeTable* table = nullptr;

  ~Converters() {
    if (source != nullptr) ucnv_close(source);
    if (target != nullptr) ucnv_close(target);
  }
};

Transcoder::Transcoder(CodePageId from, CodePageId to)
    : from_(from), to_(to), converters_(std::make_unique<Converters>()) {
  Converters& c = *converters_;
  UErrorCode status = U_ZERO_ERROR;
  c.source = ucnv_open(CodePage::Get(from).IcuName(), &status);
  c.target = ucnv_open(CodePage::Get(to).IcuName(), &status);
  if (U_FAILURE(status)) {
    converters_.reset();  // Append copies the bytes then; the three code pages always open
    return;
  }
  c.replacements.malformed = to == CodePageId::Utf8 ? 0xFFFD : u'?';
  ucnv_setToUCallBack(c.source, ReplaceMalformed, &c.replacements, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(c.target, ReplaceUnmappable, &c.replacements, nullptr, nullptr, &status);
  // Most texts of a log are mostly ASCII: when each ASCII byte comes out as itself, such texts are
  // copied without the converters.
  std::string ascii;
  for (int b = 1; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
  std::string converted;
  asciiSame_ = Append(converted, ascii) == 0 && converted == ascii;
  c.table = DecodeTableFor(from, to);
}

Transcoder::~Transcoder() = default;
Transcoder::Transcoder(Transcoder&&) noexcept = default;
Transcoder& Transcoder::operator=(Transcoder&&) noexcept = default;

char* Transcoder::ConvertQuickly(std::string_view text, char* out) const {
  if (!converters_ || (asciiSame_ && IsAscii(text)) ||
      (from_ == CodePageId::Utf8 && to_ == CodePageId::Utf8 && IsWellFormedUtf8(text))) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  if (converters_->table != nullptr) return DecodeByTable(*converters_->table, text, out);
  return nullptr;
}

char* Transcoder::ConvertLineQuickly(std::string_view text, char* out, std::size_t& read) const {
  if (converters_ && converters_->table != nullptr)
    return DecodeByTable<true>(*converters_->table, text, out, &read);
  read = 0;
  while (read < text.size() && text[read] != '\n' && text[read] != '\r' && text[read] != '\0')
    ++read;
  return ConvertQuickly(text.substr(0, read), out);
}

std::size_t Transcoder::Append(std::string& out, std::string_view text) {
  if (text.empty()) return 0;
  if (!converters_ || (asciiSame_ && IsAscii(text))) {
    out.append(text);
    return 0;
  }
  Converters& c = *converters_;
  // One byte gives at most three (a half-width katakana or U+FFFD in UTF-8); the room grows
  // below should a text ever need more. The room is kept between calls, so that it is not filled
  // anew for every text.
  const std::size_t room = text.size() * 3 + 16;
  if (c.room.size() < room) c.room.resize(room);
  if (c.table != nullptr) {
    if (char* end = DecodeByTable(*c.table, text, c.room.data())) {
      out.append(c.room.data(), static_cast<std::size_t>(end - c.room.data()));
      return 0;
    }
  } else if (from_ == CodePageId::Utf8 && to_ == CodePageId::Utf8 && IsWellFormedUtf8(text)) {
    out.append(text);
    return 0;
  }
  c.replacements.count = 0;
  char* target = c.room.data();
  const std::string_view bytes = CodePage::Get(from_).ForConverter(text, c.scratch);
  const char* source = bytes.data();
  const char* const sourceEnd = bytes.data() + bytes.size();
  UChar* pivotSource = c.pivot;
  UChar* pivotTarget = c.pivot;
  UBool reset = true;
  while (true) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_convertEx(c.target, c.source, &target, c.room.data() + c.room.size(), &source, sourceEnd,
                   c.pivot, &pivotSource, &pivotTarget, c.pivot + kPivotSize, reset, true, &status);
    reset = false;
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    const std::size_t written = static_cast<std::size_t>(target - c.room.data());
    c.room.resize(c.room.size() * 2);
    target = c.room.data() + written;
  }
  // ICU writes U+0080 to U+009F into EUC-JP as the bytes 0x80 to 0x9F, which read back as
  // malformed (CodePage::ForConverter): like the Encoding Standard's encoder, they have no place.
  // No byte of a character of two or three bytes lies there, so each such byte is one of them.
  if (to_ == CodePageId::EucJp) {
    for (char* p = c.room.data(); p < target; ++p) {
      const auto b = static_cast<unsigned char>(*p);
      if (b >= 0x80 && b <= 0x9F && b != 0x8E && b != 0x8F) {
        *p = '?';
        ++c.replacements.count;
      }
    }
  }
  out.append(c.room.data(), static_cast<std::size_t>(target - c.room.data()));
  return c.replacements.count;
}

}  // namespace quorvel
