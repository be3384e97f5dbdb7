// Converting finished text between the code pages, with replacements counted once each.
#include "convert/transcoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/code_page.h"

namespace quorvel {
namespace {

struct ConversionCase {
  const char* name;
  CodePageId from;
  CodePageId to;
  std::string_view text;
  std::string_view expected;
  std::size_t replaced;
};

constexpr CodePageId kSjis = CodePageId::Cp932, kEuc = CodePageId::EucJp, kUtf8 = CodePageId::Utf8;

const ConversionCase kConversionCases[] = {
    {"AsciiAsItIs", kSjis, kUtf8, "Hello, <board> & 123", "Hello, <board> & 123", 0},
    {"ShiftJisToUtf8", kSjis, kUtf8, "\x93\xfa\x96\x7b\x8c\xea", "日本語", 0},
    {"HalfWidthKatakanaGrowsToThreeBytes", kSjis, kUtf8, "\xb1\xb2", "ｱｲ", 0},
    {"LeadByteBeforeASpace", kSjis, kUtf8, "a\x81 b", "a\xef\xbf\xbd b", 1},
    {"UnassignedPair", kSjis, kUtf8, "a\x85\x40z", "a\xef\xbf\xbdz", 1},
    {"LeadByteAtTheEnd", kSjis, kUtf8, "a\x81", "a\xef\xbf\xbd", 1},
    {"LeadByteBeforeTheLineEnd", kSjis, kUtf8, "a\x81\r\nb", "a\xef\xbf\xbd\r\nb", 1},
    {"EveryBadByteCounts", kSjis, kUtf8, "\x80\xa0\xfd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 3},
    {"ShiftJisToEucJp", kSjis, kEuc, "\x93\xfa\x96\x7b", "\xc6\xfc\xcb\xdc", 0},
    // cp932's extensions have no place in EUC-JP as other programs read it (ICU's EUC-JP puts
    // them in rows 13 and 89 to 92); what JIS X 0208 and 0201 hold goes across.
    {"CircledDigitOneHasNoPlaceInEucJp", kSjis, kEuc, "\x87\x40", "?", 1},
    {"RomanNumeralOneHasNoPlaceInEucJp", kSjis, kEuc, "a\x87\x54z", "a?z", 1},
    {"IbmKanjiTakaHasNoPlaceInEucJp", kSjis, kEuc, "\xfb\xfc", "?", 1},
    {"NecSelectedIbmKanjiSakiHasNoPlaceInEucJp", kSjis, kEuc, "\xed\x95", "?", 1},
    {"IbmKanjiSakiHasNoPlaceInEucJp", kSjis, kEuc, "\xfa\xb1", "?", 1},
    {"NotSignToEucJp", kSjis, kEuc, "\x81\xca", "\xa2\xcc", 0},
    {"NotSignOfTheIbmRowsToEucJp", kSjis, kEuc, "\xee\xf9", "\xa2\xcc", 0},
    {"BecauseToEucJp", kSjis, kEuc, "\x81\xe6", "\xa2\xe8", 0},
    {"BecauseOfNecsRowToEucJp", kSjis, kEuc, "\x87\x9a", "\xa2\xe8", 0},
    {"KanjiToEucJp", kSjis, kEuc, "\x8a\xbf", "\xb4\xc1", 0},
    {"HalfWidthKatakanaToEucJp", kSjis, kEuc, "\xb1\xdf", "\x8e\xb1\x8e\xdf", 0},
    {"EveryExtensionCountsOnce", kSjis, kEuc, "\x87\x40\x8a\xbf\xfb\xfc\x87\x54", "?\xb4\xc1??", 3},
    {"SupplementaryKanjiToEucJp", kUtf8, kEuc, "丂", "\x8f\xb0\xa1", 0},
    {"MalformedToEucJpCountsOnce", kSjis, kEuc, "a\x81 b", "a? b", 1},
    {"EucJpToUtf8", kEuc, kUtf8, "\xc6\xfc\xcb\xdc", "日本", 0},
    {"EucJpThreeByteCharacter", kEuc, kUtf8, "a\x8f\xb0\xa1z", "a丂z", 0},
    {"EucJpSupplementaryToShiftJisHasNoPlace", kEuc, kSjis, "a\x8f\xb0\xa1z", "a?z", 1},
    // Bytes that begin no EUC-JP character are malformed, not the controls U+0080 to U+009F.
    {"EucJpBytesThatBeginNoCharacter", kEuc, kUtf8, "a\x80z\x8d\x90\x9f\xa0\xff",
     "a\xef\xbf\xbdz\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 6},
    {"EucJpLeadBeforeAByteThatBeginsNoCharacter", kEuc, kUtf8, "\xa4\x80z", "\xef\xbf\xbdz", 1},
    {"EucJpByteThatBeginsNoCharacterToShiftJis", kEuc, kSjis, "a\x85z", "a?z", 1},
    {"Utf8ToShiftJis", kUtf8, kSjis, "日本", "\x93\xfa\x96\x7b", 0},
    {"EmojiHasNoPlaceInShiftJis", kUtf8, kSjis, "a\xf0\x9f\x98\x80z", "a?z", 1},
    {"YenSignTakesNoFallback", kUtf8, kSjis, "\xc2\xa5", "?", 1},
    {"AccentedLetterToEucJp", kUtf8, kEuc, "caf\xc3\xa9", "caf\x8f\xab\xb1", 0},
    // EUC-JP reads the bytes of C1 controls as malformed: they are not written either.
    {"C1ControlsHaveNoPlaceInEucJp", kUtf8, kEuc, "a\xc2\x80\xc2\x85z\xc2\x9f", "a??z?", 3},
    {"MalformedUtf8ToShiftJis", kUtf8, kSjis, "a\xe3\x81", "a?", 1},
    {"ReplacementCharacterToShiftJis", kUtf8, kSjis, "a\xef\xbf\xbd", "a?", 1},
    {"Utf8ValidatedOnItsWay", kUtf8, kUtf8, "ok \xe6\x97\xa5", "ok \xe6\x97\xa5", 0},
    {"MalformedUtf8ToUtf8", kUtf8, kUtf8, "a\x80\xc0\xafz\xed\xa0\x80",
     "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 6},
    // ICU's windows-31j moves three control codes as IBM's code page 943 does; the table that
    // reads most texts moves them the same way as ICU itself, which reads texts with bad bytes.
    {"ControlCodesAsIcuHasThem", kSjis, kUtf8, "\x1a\x1c\x7f", "\x1c\x7f\x1a", 0},
    {"ControlCodesBesideABadByte", kSjis, kUtf8, "\x1a\x81 ", "\x1c\xef\xbf\xbd ", 1},
};

class Conversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversions, TextAndReplacements) {
  const ConversionCase& c = GetParam();
  Transcoder transcoder(c.from, c.to);
  std::string out = "before|";
  EXPECT_EQ(transcoder.Append(out, c.text), c.replaced);
  EXPECT_EQ(out, "before|" + std::string(c.expected));
  // The converters are used again: the same text gives the same result.
  std::string again;
  EXPECT_EQ(transcoder.Append(again, c.text), c.replaced);
  EXPECT_EQ(again, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Conversions, ::testing::ValuesIn(kConversionCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

std::size_t ReplacementCharacters(const std::string& utf8) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = utf8.find("\xef\xbf\xbd", at)) != std::string::npos; at += 3)
    ++count;
  return count;
}

class ToUtf8 : public ::testing::TestWithParam<CodePageId> {};

// The table that reads most texts must give what ICU gives, for every character.
TEST_P(ToUtf8, EveryOneAndTwoByteSequenceAsIcuReadsIt) {
  const CodePage& page = CodePage::Get(GetParam());
  Transcoder transcoder(GetParam(), CodePageId::Utf8);
  for (int lead = 0; lead < 0x100; ++lead) {
    for (int trail = 0; trail < (page.CharLength(static_cast<unsigned char>(lead)) > 1 ? 0x100 : 1);
         ++trail) {
      std::string bytes(1, static_cast<char>(lead));
      if (page.CharLength(static_cast<unsigned char>(lead)) > 1) bytes += static_cast<char>(trail);
      bytes = "x" + bytes + "y";
      const std::string expected = page.Decode(bytes);
      std::string out;
      const std::size_t replaced = transcoder.Append(out, bytes);
      ASSERT_EQ(out, expected) << std::hex << lead << " " << trail;
      ASSERT_EQ(replaced, ReplacementCharacters(expected)) << std::hex << lead << " " << trail;
    }
  }
}

TEST_P(ToUtf8, MixedTextsAsIcuReadsThem) {
  const CodePage& page = CodePage::Get(GetParam());
  Transcoder transcoder(GetParam(), CodePageId::Utf8);
  std::uint64_t state = 7;
  for (int text = 0; text < 2000; ++text) {
    std::string bytes;
    const int length = text % 40;
    for (int i = 0; i < length; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // Mostly ASCII and lead bytes, so that well-formed characters are common.
      const auto r = static_cast<unsigned>(state >> 33);
      bytes += static_cast<char>(r % 3 == 0 ? 0x20 + r % 0x5f : 0x80 + r % 0x80);
    }
    std::string out;
    transcoder.Append(out, bytes);
    ASSERT_EQ(out, page.Decode(bytes));
  }
}

// Long texts are cut into characters many bytes at a time: a two-byte character across such a
// cut, ASCII runs inside and across them, a lead byte at the very end and bytes to replace
// anywhere must come out as ICU reads them, with each replacement counted.
TEST_P(ToUtf8, LongTextsAsIcuReadsThem) {
  const CodePage& page = CodePage::Get(GetParam());
  Transcoder transcoder(GetParam(), CodePageId::Utf8);
  // Pieces of text in each code page: characters of one, two and three bytes, controls that
  // ICU's windows-31j moves, line ends, and bytes that are no character.
  const std::vector<std::string> pieces =
      GetParam() == kSjis
          ? std::vector<std::string>{"\x93\xfa", "\x82\xa0", "\x83\x41", "\x88\x9f", "\xe0\x40",
                                     "\x81\x40", "\xb1", "\x82\x40", "\x1a", "\x7f", "\x80", "\x81"}
          : GetParam() == kEuc
          ? std::vector<std::string>{"\xc6\xfc", "\xa4\xa2", "\xa5\xa2", "\x8e\xb1", "\x8f\xb0\xa1",
                                     "\xa1\xa1", "\x80", "\xa4"}
          : std::vector<std::string>{"\xe6\x97\xa5", "\xc3\xa9", "\xf0\x9f\x98\x80", "\x80", "\xe3\x81"};
  const std::string ascii = "From: <00001> http://example.jp/ OK!";
  std::uint64_t state = 23;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(state >> 33);
  };
  for (int text = 0; text < 3000; ++text) {
    std::string bytes;
    const std::size_t length = 60 + static_cast<std::size_t>(text % 260);
    const bool clean = text % 4 != 0;  // most texts have nothing to replace
    while (bytes.size() < length) {
      const unsigned r = next();
      if (r % 3 == 0) {
        bytes += ascii.substr(r % ascii.size(), 1 + r / 7 % 30);
      } else if (r % 11 == 0) {
        bytes += "\r\n";
      } else {
        // The last two pieces are bytes to replace.
        const std::size_t kinds = clean ? pieces.size() - 2 : pieces.size();
        bytes += pieces[r / 3 % kinds];
      }
    }
    if (text % 7 == 0) bytes += pieces.back();  // a lead byte or a cut character at the end
    const std::string expected = page.Decode(bytes);
    std::string out = "before|";
    const std::size_t replaced = transcoder.Append(out, bytes);
    ASSERT_EQ(out, "before|" + expected) << text;
    ASSERT_EQ(replaced, ReplacementCharacters(expected)) << text;
  }
}

// A line's quick conversion stops at its first LF, CR or NUL and gives what the quick conversion
// gives for the text before it; ASCII runs, and lead bytes just before the end, included.
TEST_P(ToUtf8, LineQuicklyIsTheQuickConversionUpToTheLineEnd) {
  Transcoder transcoder(GetParam(), CodePageId::Utf8);
  std::uint64_t state = 11;
  for (int text = 0; text < 4000; ++text) {
    std::string bytes;
    const int length = text % 48;
    for (int i = 0; i < length; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const auto r = static_cast<unsigned>(state >> 33);
      const char ends[] = {'\n', '\r', '\0'};
      bytes += r % 23 == 0   ? ends[r % 3]
               : r % 2 == 0 ? static_cast<char>(0x20 + r % 0x5f)
                            : static_cast<char>(0x80 + r % 0x80);
    }
    const std::size_t end = std::min(bytes.find_first_of(std::string("\n\r\0", 3)), bytes.size());
    std::string quick(bytes.size() * 3 + 17, '\x01');
    char* quickEnd = transcoder.ConvertQuickly(bytes.substr(0, end), quick.data());
    std::string line(bytes.size() * 3 + 17, '\x01');
    std::size_t read = 99;
    char* lineEnd = transcoder.ConvertLineQuickly(bytes, line.data(), read);
    ASSERT_EQ(lineEnd == nullptr, quickEnd == nullptr) << text;
    if (lineEnd == nullptr) continue;
    EXPECT_EQ(read, end) << text;
    EXPECT_EQ(std::string(line.data(), static_cast<std::size_t>(lineEnd - line.data())),
              std::string(quick.data(), static_cast<std::size_t>(quickEnd - quick.data())))
        << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, ToUtf8, ::testing::Values(kSjis, kEuc, kUtf8), [](const auto& param_info) {
      const auto page = param_info.param;
      return std::string(page == kSjis ? "Cp932" : page == kEuc ? "EucJp" : "Utf8");
    });

}  // namespace
}  // namespace quorvel
