// The block decoder: masks of a block's lead bytes and copied ASCII, made sixteen bytes at a
// time, the characters' first bytes found in the masks, and their look-ups.
#include "convert/block_decoder.h"

#ifdef QUORVEL_DECODE_BY_BLOCKS
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace quorvel {

namespace {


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

}  // namespace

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

}  // namespace quorvel
#endif
