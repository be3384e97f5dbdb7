// Width folded as the search matches texts, in the index and on the search page alike: the
// full-width forms of ASCII and the ideographic space to ASCII, half-width katakana to their
// full-width forms, and a kana followed by a voiced or semi-voiced mark joined into one
// character (ｶﾞ to ガ). On these characters it is what NFKC does; every other character stays
// as it is, so that no browser's Unicode version changes what a query finds. Letter case is
// folded after this.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel::archive {

// One character alone: the voiced marks of half-width katakana become the combining ones,
// which WidthFolded then joins to the kana before them.
char32_t WidthFoldedChar(char32_t c);

// The kana that `base` and the combining mark `mark` (U+3099, U+309A) make together; 0 if none.
char32_t JoinedKana(char32_t base, char32_t mark);

// Folds text[from..] in place; the text gets shorter where marks are joined.
void FoldWidth(std::u32string& text, std::size_t from = 0);

}  // namespace quorvel::archive
