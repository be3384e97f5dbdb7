// Searching bytes for short patterns, sixteen places at a time where the processor allows.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quorvel {

#ifdef __SSE2__
inline constexpr std::size_t kPairBlock = 16;

// Bit k set when s[k] == first and s[k + 1] == second, for k in 0..15; reads s[0..16].
inline unsigned PairMask(const char* s, char first, char second) {
  __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
      _mm_cmpeq_epi8(here, _mm_set1_epi8(first)), _mm_cmpeq_epi8(next, _mm_set1_epi8(second)))));
}
#else
inline constexpr std::size_t kPairBlock = 1;

inline unsigned PairMask(const char* s, char first, char second) {
  return s[0] == first && s[1] == second ? 1u : 0u;
}
#endif

// The leftmost `needle` at or after `from`, as bytes; npos when there is none.
inline std::size_t FindBytes(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.size() < 2) return text.find(needle, from);
  const char* s = text.data();
  const std::size_t n = text.size();
  auto matchesRest = [&](std::size_t at) {
    return at + needle.size() <= n &&
           std::memcmp(s + at + 2, needle.data() + 2, needle.size() - 2) == 0;
  };
  std::size_t i = from;
  for (; i + kPairBlock + 1 <= n; i += kPairBlock) {
    for (unsigned mask = PairMask(s + i, needle[0], needle[1]); mask != 0; mask &= mask - 1) {
      std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (matchesRest(at)) return at;
    }
  }
  for (; i + 1 < n; ++i) {
    if (s[i] == needle[0] && s[i + 1] == needle[1] && matchesRest(i)) return i;
  }
  return std::string_view::npos;
}

}  // namespace quorvel
