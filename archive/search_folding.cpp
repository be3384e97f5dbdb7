#include "archive/search_folding.h"

#include <string_view>

namespace quorvel::archive {

namespace {

constexpr char32_t kVoiced = 0x3099;
constexpr char32_t kSemiVoiced = 0x309A;

// U+FF61 to U+FF9F in their full-width forms, the marks as combining ones.
constexpr std::u32string_view kHalfWidthKana =
    U"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ"
    U"ハヒフヘホマミムメモヤユヨラリルレロワン\u3099\u309A";
static_assert(kHalfWidthKana.size() == 0xFF9F - 0xFF61 + 1);

}  // namespace

char32_t WidthFoldedChar(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
  if (c == 0x3000) return U' ';
  if (c >= 0xFF61 && c <= 0xFF9F) return kHalfWidthKana[c - 0xFF61];
  return c;
}

char32_t JoinedKana(char32_t base, char32_t mark) {
  if (mark != kVoiced && mark != kSemiVoiced) return 0;
  const bool katakana = base >= 0x30A1 && base <= 0x30FE;
  if (!katakana && (base < 0x3041 || base > 0x309E)) return 0;
  // Katakana stand 0x60 after the hiragana of the same sound.
  const char32_t sound = katakana ? base - 0x60 : base;
  const bool ha = sound >= 0x306F && sound <= 0x307B && (sound - 0x306F) % 3 == 0;  // は to ほ
  if (mark == kSemiVoiced) return ha ? base + 2 : 0;
  if (ha) return base + 1;
  if (sound >= 0x304B && sound <= 0x3061 && sound % 2 == 1) return base + 1;  // か to ち
  if (sound == 0x3064 || sound == 0x3066 || sound == 0x3068) return base + 1;  // つ て と
  if (sound == 0x309D) return base + 1;                                         // ゝ ヽ
  if (sound == 0x3046) return katakana ? 0x30F4 : 0x3094;                       // う ウ
  if (katakana && base >= 0x30EF && base <= 0x30F2) return base + 8;            // ワ ヰ ヱ ヲ
  return 0;
}

void FoldWidth(std::u32string& text, std::size_t from) {
  std::size_t kept = from;
  for (std::size_t k = from; k < text.size(); ++k) {
    const char32_t c = text[k] < 0x3000 ? text[k] : WidthFoldedChar(text[k]);
    if (kept > from && (c == kVoiced || c == kSemiVoiced)) {
      if (const char32_t joined = JoinedKana(text[kept - 1], c); joined != 0) {
        text[kept - 1] = joined;
        continue;
      }
    }
    text[kept++] = c;
  }
  text.resize(kept);
}

}  // namespace quorvel::archive
