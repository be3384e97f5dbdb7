// Decoding through a table 64 bytes at a time with SSE2: the bytes that begin characters are
// found for the whole block at once, ASCII is copied sixteen bytes at a time, and each other
// character costs one look-up. Only where SSE2 is there (x86-64); elsewhere the table's own loop
// decodes every text.
#pragma once

#include <cstddef>

#include "convert/decode_table.h"

#if defined(__SSE2__) && defined(__x86_64__)
#define QUORVEL_DECODE_BY_BLOCKS 1
#endif

namespace quorvel {

#ifdef QUORVEL_DECODE_BY_BLOCKS
inline constexpr std::size_t kBlock = 64;

// Converts the text from `i` 64 bytes at a time, the last block through a copy with room after
// it, and returns the end of what it wrote; `i` is left where it stopped. nullptr for a byte the
// table does not know.
char* DecodeBlocks(const DecodeTable& table, const unsigned char* s, std::size_t n,
                   std::size_t& i, char* out);
#endif

}  // namespace quorvel
