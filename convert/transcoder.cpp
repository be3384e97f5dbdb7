#include "convert/transcoder.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define QUORVEL_DECODE_BY_BLOCKS 1
#endif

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
  // Each character by `first << 8 | second`, or by `first` for a character of one byte (no lead
  // byte is 0): once a text is cut into characters, each costs one look-up, whatever its length.
  // The characters of one byte lie side by side, in few cache lines.
  std::vector<Utf8Char> byStart = std::vector<Utf8Char>(256 * 256);
  // For cutting 64 bytes at a time: the lead bytes as two ranges [first, first + span], and the
  // ASCII bytes that are not themselves (0x80, no ASCII byte, fills the places left over).
  bool cutsByBlock = false;
  std::array<std::uint8_t, 2> leadFirst{}, leadSpan{};
  std::array<std::uint8_t, 3> moved{0x80, 0x80, 0x80};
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
  for (const std::uint8_t end : {std::uint8_t{'\n'}, std::uint8_t{'\r'}, std::uint8_t{'\0'}}) {
    table.byByteInLines[end] = kLineEnd;
    // A line's end never ends a character of two bytes either: such a pair goes through ICU.
    for (std::size_t lead = 0; lead < 128; ++lead) table.pairs[lead << 8 | end] = 0;
  }
  for (std::size_t first = 0; first < 256; ++first) {
    if (table.byByte[first] != kLeadByte) {
      table.byStart[first] = table.byByte[first];
      continue;
    }
    for (std::size_t second = 0; second < 256; ++second)
      table.byStart[first << 8 | second] = table.pairs[(first - 0x80) << 8 | second];
  }
  std::size_t ranges = 0, moved = 0;
  for (std::size_t b = 0x80; b < 0x100; ++b) {
    if (table.byByte[b] != kLeadByte) continue;
    if (b == 0x80 || table.byByte[b - 1] != kLeadByte) {
      if (ranges++ == 2) break;
      table.leadFirst[ranges - 1] = static_cast<std::uint8_t>(b);
    }
    table.leadSpan[ranges - 1] = static_cast<std::uint8_t>(b - table.leadFirst[ranges - 1]);
  }
  if (ranges == 1) {
    table.leadFirst[1] = table.leadFirst[0];
    table.leadSpan[1] = table.leadSpan[0];
  }
  for (std::uint32_t b = 0; b < 0x80; ++b) {
    if (table.byByte[b] == (1u << 24 | b)) continue;
    if (moved++ == table.moved.size()) break;
    table.moved[moved - 1] = static_cast<std::uint8_t>(b);
  }
  table.cutsByBlock = ranges >= 1 && ranges <= 2 && moved <= table.moved.size();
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

void StoreUtf8Char(char* out, Utf8Char c) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &c, 4);  // the bytes in order; the fourth is written over next
  } else {
    out[0] = static_cast<char>(c & 0xFF);
    out[1] = static_cast<char>(c >> 8 & 0xFF);
    out[2] = static_cast<char>(c >> 16 & 0xFF);
  }
}

#ifdef QUORVEL_DECODE_BY_BLOCKS
constexpr std::size_t kBlock = 64;

// Bit k for each byte k of the 64 at `s`.
struct BlockMasks {
  std::uint64_t notCopied = 0;  // bytes that are not ASCII copied as it is
  std::uint64_t leads = 0;      // bytes that would begin a character of two bytes
};

// What a table's blocks are compared with, sixteen bytes at once, made once for a text.
struct BlockBytes {
  explicit BlockBytes(const DecodeTable& table)
      : first0(_mm_set1_epi8(static_cast<char>(table.leadFirst[0]))),
        span0(_mm_set1_epi8(static_cast<char>(table.leadSpan[0]))),
        first1(_mm_set1_epi8(static_cast<char>(table.leadFirst[1]))),
        span1(_mm_set1_epi8(static_cast<char>(table.leadSpan[1]))),
        moved0(_mm_set1_epi8(static_cast<char>(table.moved[0]))),
        moved1(_mm_set1_epi8(static_cast<char>(table.moved[1]))),
        moved2(_mm_set1_epi8(static_cast<char>(table.moved[2]))) {}
  // 0xFF for each lead byte.
  __m128i LeadsOf(__m128i bytes) const {
    // Unsigned b - first <= span, as min(b - first, span) == b - first.
    const __m128i from0 = _mm_sub_epi8(bytes, first0);
    const __m128i from1 = _mm_sub_epi8(bytes, first1);
    return _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(from0, span0), from0),
                        _mm_cmpeq_epi8(_mm_min_epu8(from1, span1), from1));
  }
  // 0xFF for each byte that is not ASCII copied as it is.
  __m128i NotCopiedOf(__m128i bytes) const {
    const __m128i moved =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, moved0), _mm_cmpeq_epi8(bytes, moved1)),
                     _mm_cmpeq_epi8(bytes, moved2));
    return _mm_or_si128(bytes, moved);  // the high bit: not ASCII
  }
  __m128i first0, span0, first1, span1, moved0, moved1, moved2;
};

std::uint64_t BitsOf(__m128i v) { return static_cast<std::uint64_t>(_mm_movemask_epi8(v)); }

// The first byte of each character in 64 bytes that begin with a character, and whether the last
// one takes the byte after them: in a run of lead bytes, every other one begins a character, and
// any other byte ends one.
std::uint64_t LeadsOfCharacters(std::uint64_t leads) {
  constexpr std::uint64_t kEven = 0x5555555555555555u, kOdd = ~kEven;
  const std::uint64_t runStarts = leads & ~(leads << 1);
  // Adding a run's first bit carries through the run: what is cleared is the runs that begin
  // at an even place.
  const std::uint64_t evenRuns = leads & ~(leads + (runStarts & kEven));
  return (evenRuns & kEven) | (leads & ~evenRuns & kOdd);
}

// For each 16 bytes of a block, 0xFF for the bits of `bits` that are set, 0 for the others.
void BytesOfBits(std::uint64_t bits, __m128i (&bytes)[4]) {
  // Each byte of `bits` eight times, then tested against its eight bits.
  const __m128i twice = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(bits)),
                                          _mm_cvtsi64_si128(static_cast<long long>(bits)));
  const __m128i low = _mm_unpacklo_epi16(twice, twice);
  const __m128i high = _mm_unpackhi_epi16(twice, twice);
  const __m128i each = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  auto test = [&](__m128i v) { return _mm_cmpeq_epi8(_mm_and_si128(v, each), each); };
  bytes[0] = test(_mm_unpacklo_epi32(low, low));
  bytes[1] = test(_mm_unpackhi_epi32(low, low));
  bytes[2] = test(_mm_unpacklo_epi32(high, high));
  bytes[3] = test(_mm_unpackhi_epi32(high, high));
}

// Converts the first `valid` (at most 64) of the bytes at `s`, which begin with a character and
// can be read up to s[64], into `out`, which has room for 64 bytes past three a byte. Returns the
// end of what it wrote and sets `taken` to the bytes read (one more when the last character takes
// it). nullptr for a byte the table does not know, or a lead byte at `valid - 1` whose next byte
// is not there to read.
[[gnu::always_inline]] inline char* DecodeBlock(const Utf8Char* byStart, const BlockBytes& compared,
                                                const unsigned char* s, std::size_t valid,
                                                char* out, std::size_t& taken) {
  const std::uint64_t inText = valid == kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << valid) - 1;
  // The block, with room after it for copying its last ASCII sixteen bytes at a time.
  alignas(16) unsigned char raw[kBlock + 16];
  __m128i bytes[4];
  BlockMasks masks;
  for (std::size_t part = 0; part < kBlock; part += 16) {
    bytes[part / 16] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + part));
    masks.notCopied |= BitsOf(compared.NotCopiedOf(bytes[part / 16])) << part;
    masks.leads |= BitsOf(compared.LeadsOf(bytes[part / 16])) << part;
    // The ASCII the block begins with is copied at once; what is written past it is written
    // over next.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + part), bytes[part / 16]);
  }
  masks.notCopied |= ~inText;
  if (masks.notCopied == 0) {
    taken = kBlock;
    return out + kBlock;
  }
  const auto copied = static_cast<unsigned>(__builtin_ctzll(masks.notCopied));
  out += copied;
  const std::uint64_t charLeads = LeadsOfCharacters(masks.leads & inText);
  // The index into byStart of the character each byte would begin.
  alignas(16) std::uint16_t keys[kBlock];
  __m128i pairs[4];
  BytesOfBits(charLeads, pairs);
  for (std::size_t part = 0; part < kBlock; part += 16) {
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + part + 1));
    const __m128i pair = pairs[part / 16], here = bytes[part / 16];
    const __m128i low = _mm_or_si128(_mm_and_si128(pair, next), _mm_andnot_si128(pair, here));
    const __m128i high = _mm_and_si128(pair, here);
    _mm_store_si128(reinterpret_cast<__m128i*>(keys + part), _mm_unpacklo_epi8(low, high));
    _mm_store_si128(reinterpret_cast<__m128i*>(keys + part + 8), _mm_unpackhi_epi8(low, high));
    _mm_store_si128(reinterpret_cast<__m128i*>(raw + part), here);
  }
  std::uint64_t starts = ~(charLeads << 1) & inText & ~((std::uint64_t{1} << copied) - 1);
  taken = valid == kBlock ? kBlock + (charLeads >> 63) : valid;
  // A run of ASCII characters is copied as it is, as one: once a character is ASCII, so is the
  // byte after it a character.
  const std::uint64_t asciiStarts = starts & ~masks.notCopied;
  const std::uint64_t runFirsts = asciiStarts & ~(asciiStarts << 1);
  starts &= ~asciiStarts | runFirsts;
  for (; starts != 0; starts &= starts - 1) {
    const auto at = static_cast<unsigned>(__builtin_ctzll(starts));
    if (runFirsts >> at & 1) {
      // The run ends before the block does: the block is not ASCII throughout.
      const auto length = static_cast<unsigned>(__builtin_ctzll(~(asciiStarts >> at)));
      for (unsigned k = 0; k < length; k += 16)
        std::memcpy(out + k, raw + at + k, 16);
      out += length;
      continue;
    }
    const Utf8Char c = byStart[keys[at]];
    if (c == 0) return nullptr;
    StoreUtf8Char(out, c);
    out += c >> 24;
  }
  return out;
}

// Below this, the bytes left after the blocks go one character at a time.
constexpr std::size_t kShortestLastBlock = 16;

// Converts the text from `i` 64 bytes at a time, the last block through a copy with room after
// it, and returns the end of what it wrote; `i` is left where it stopped. nullptr for a byte the
// table does not know.
char* DecodeBlocks(const DecodeTable& table, const unsigned char* s, std::size_t n,
                   std::size_t& i, char* out) {
  // Held apart from the table: what is written at `out` could, as far as the compiler knows,
  // change the table.
  const Utf8Char* const byStart = table.byStart.data();
  const BlockBytes compared(table);
  std::size_t taken = 0;
  while (i + kBlock + 1 <= n) {
    out = DecodeBlock(byStart, compared, s + i, kBlock, out, taken);
    if (out == nullptr) return nullptr;
    i += taken;
  }
  const std::size_t left = n - i;  // kBlock at most
  if (left < kShortestLastBlock) return out;
  unsigned char last[kBlock + 16] = {};
  char written[kBlock * 4];
  std::memcpy(last, s + i, left);
  char* end = DecodeBlock(byStart, compared, last, left, written, taken);
  if (end == nullptr) return nullptr;
  std::memcpy(out, written, static_cast<std::size_t>(end - written));
  i += taken;
  return out + (end - written);
}
#endif

// Writes the UTF-8 of `text` at `out` (room for three bytes a byte, and sixteen more) and returns its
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
#ifdef QUORVEL_DECODE_BY_BLOCKS
  // Short texts, and lines (mostly short), go one character at a time; so do all texts of a
  // code page whose ASCII bytes are all themselves, where the loop below copies ASCII eight bytes
  // at a time whatever it holds and costs fewer instructions than blocks.
  if (!kInLines && !asciiSame && table.cutsByBlock && n > kBlock) {
    out = DecodeBlocks(table, s, n, i, out);
    if (out == nullptr) return nullptr;
  }
#endif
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
    StoreUtf8Char(out, c);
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
  // ICU writes cp932's extensions and U+0080 to U+009F into EUC-JP where other readers refuse
  // them (and where the log's own reading takes U+0080 to U+009F for malformed bytes).
  if (to_ == CodePageId::EucJp)
    target = KeepReadableEucJp(c.room.data(), target, c.replacements.count);
  out.append(c.room.data(), static_cast<std::size_t>(target - c.room.data()));
  return c.replacements.count;
}

}  // namespace quorvel
