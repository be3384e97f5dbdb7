// Width folding for the search: full-width ASCII, half-width katakana and their voiced marks,
// as NFKC folds them, and nothing else.
#include "archive/search_folding.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

namespace {

using quorvel::archive::FoldWidth;

struct FoldCase {
  const char* name;
  std::u32string text;
  std::u32string folded;
};

const FoldCase kFoldCases[] = {
    {"FullWidthLetters", U"ＯＢ ｏｂ", U"OB ob"},
    {"FullWidthDigitsAndSigns", U"０１２３４５６７８９！＃＄％＆（）＜＞～", U"0123456789!#$%&()<>~"},
    {"IdeographicSpace", U"あ　い", U"あ い"},
    {"HalfWidthKatakana", U"ﾃｽﾄ", U"テスト"},
    {"VoicedMarkJoined", U"ｶﾞ", U"ガ"},
    {"SemiVoicedMarkJoined", U"ﾊﾟ", U"パ"},
    {"WordWithMarksAndSmallKana", U"ｷﾞｬﾙﾘｰﾌﾟﾛｸﾞﾗﾑ", U"ギャルリープログラム"},
    {"VuAndWa", U"ｳﾞｧｲｵﾘﾝ ﾜﾞ", U"ヴァイオリン ヷ"},
    {"HalfWidthPunctuation", U"｡｢ｱ｣､･", U"。「ア」、・"},
    {"CombiningMarkAfterFullWidthKana", U"か\u3099ハ\u309A", U"がパ"},
    {"MarkThatJoinsNothingStaysCombining", U"ｱﾞ ﾞ", U"ア\u3099 \u3099"},
    {"SecondMarkStays", U"ｶﾞﾞ", U"ガ\u3099"},
    {"SemiVoicedOnlyAfterHa", U"ｶﾟ", U"カ\u309A"},
    {"SpacingMarksStay", U"カ゛ハ゜", U"カ゛ハ゜"},
    {"FullWidthKanaAndKanjiStay", U"テスト漢字ガ", U"テスト漢字ガ"},
    {"OtherCompatibilityFormsStay", U"①㈱ｨ\uFFE5", U"①㈱ィ\uFFE5"},
    {"CaseKept", U"Ａｂ", U"Ab"},
    {"BeyondTheBmpStays", U"\U0001F600ｱ", U"\U0001F600ア"},
};

class WidthFolding : public testing::TestWithParam<FoldCase> {};

TEST_P(WidthFolding, FoldsTheText) {
  std::u32string text = GetParam().text;
  FoldWidth(text);
  EXPECT_EQ(text, GetParam().folded);
}

TEST_P(WidthFolding, FoldsOnlyFromWhereItIsTold) {
  // A mark at the start of the folded part joins nothing before it.
  std::u32string text = U"ｶ\x1f" + GetParam().text;
  FoldWidth(text, 2);
  EXPECT_EQ(text, U"ｶ\x1f" + GetParam().folded);
}

INSTANTIATE_TEST_SUITE_P(Cases, WidthFolding, testing::ValuesIn(kFoldCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

std::u32string Nfkc(const std::u32string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  EXPECT_TRUE(U_SUCCESS(status));
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                    static_cast<int32_t>(text.size()));
  const icu::UnicodeString normal = nfkc->normalize(source, status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::u32string out(static_cast<std::size_t>(normal.countChar32()), U'\0');
  normal.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), status);
  return out;
}

// Every character folded, alone and followed by every voiced mark, and every kana with every
// mark: as NFKC.
TEST(WidthFoldingAsNfkc, OnEveryCharacterItFoldsAndEveryKanaWithAMark) {
  std::vector<std::u32string> texts;
  std::vector<char32_t> folded = {0x3000};
  for (char32_t c = 0xFF01; c <= 0xFF5E; ++c) folded.push_back(c);
  for (char32_t c = 0xFF61; c <= 0xFF9F; ++c) folded.push_back(c);
  for (char32_t c : folded) {
    texts.push_back(std::u32string(1, c));
    for (char32_t mark : {U'\uFF9E', U'\uFF9F', U'\u3099', U'\u309A'}) texts.push_back({c, mark});
  }
  // The kana, but for the spacing marks and the digraphs, which NFKC takes apart and the fold
  // keeps (SpacingMarksStay).
  std::vector<char32_t> kana = {0x309D, 0x309E};
  for (char32_t c = 0x3041; c <= 0x3096; ++c) kana.push_back(c);
  for (char32_t c = 0x30A1; c <= 0x30FE; ++c) kana.push_back(c);
  for (char32_t c : kana)
    for (char32_t mark : {U'\uFF9E', U'\uFF9F', U'\u3099', U'\u309A'}) texts.push_back({c, mark});
  std::size_t joined = 0;
  for (const std::u32string& text : texts) {
    std::u32string mine = text;
    FoldWidth(mine);
    EXPECT_EQ(mine, Nfkc(text)) << static_cast<std::uint32_t>(text[0]) << " "
                                << (text.size() > 1 ? static_cast<std::uint32_t>(text[1]) : 0u);
    if (mine.size() < text.size()) ++joined;
  }
  // The 58 kana that take a mark, each written with the full-width and the half-width one, and
  // the half-width kana among them.
  EXPECT_GT(joined, 58u * 2);
}

}  // namespace
