// The decoding tables, each made once from ICU's converter, and the loop that reads a text
// through one.
#include "convert/decode_table.h"

#include <unicode/ucnv.h>

#include <string>

#include "convert/block_decoder.h"

namespace quorvel {

namespace {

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
  for (const std::uint8_t end : {std::uint8_t{'\n'}, std::uint8_t{'\r'}, std::uint8_t{0}}) {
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

// Whether the eight bytes of `word` are ASCII that a table copies as it is: printable ASCII, or
// any ASCII when `asciiSame`. Without a high bit in any byte, the sums carry into no other byte.
bool CopiesAsIs(std::uint64_t word, bool asciiSame) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  if (asciiSame) return (word & kHigh) == 0;
  const std::uint64_t belowSpace = ~(word + 0x6060606060606060ull);  // high bit: byte < 0x20
  const std::uint64_t fromDelete = word + 0x0101010101010101ull;     // high bit: byte >= 0x7F
  return ((word | belowSpace | fromDelete) & kHigh) == 0;
}

// DecodeByTable, and with `kInLines` DecodeLineByTable: one character at a time, runs of ASCII
// eight bytes at a time, long texts 64 bytes at a time where the blocks can.
template <bool kInLines = false>
char* DecodeText(const DecodeTable& table, std::string_view text, char* out,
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

}  // namespace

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

char* DecodeByTable(const DecodeTable& table, std::string_view text, char* out) {
  return DecodeText(table, text, out);
}

char* DecodeLineByTable(const DecodeTable& table, std::string_view text, char* out,
                        std::size_t& read) {
  return DecodeText<true>(table, text, out, &read);
}

}  // namespace quorvel
