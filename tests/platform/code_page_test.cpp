#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Both ends are inclusive, and length counts the lead byte itself. The bounds are int so that they
// compare with the loop's byte values without sign trouble from char.
struct LeadRange {
  int first;
  int last;
  std::size_t length;
};

// Tries all 256 byte values, so a range that is off by one at either end shows. In cp932, for
// example, 0x9F must give 2 and 0xA0 must give 1.
TEST(CodePageTest, CharLengthOfEveryByte) {
  const struct {
    const char* what;
    CodePageId id;
    std::vector<LeadRange> leads;  // every other byte is a character of its own
  } cases[] = {
      {"cp932: 0x81-0x9F and 0xE0-0xFC begin two bytes; half-width katakana are single",
       CodePageId::Cp932,
       {{0x81, 0x9F, 2}, {0xE0, 0xFC, 2}}},
      {"euc-jp: 0x8E and 0xA1-0xFE begin two bytes, 0x8F three", CodePageId::EucJp,
       {{0x8E, 0x8E, 2}, {0x8F, 0x8F, 3}, {0xA1, 0xFE, 2}}},
      {"utf-8: 0xC2-0xDF two, 0xE0-0xEF three, 0xF0-0xF4 four; 0xC0, 0xC1, 0xF5-0xFF and "
       "continuation bytes single",
       CodePageId::Utf8,
       {{0xC2, 0xDF, 2}, {0xE0, 0xEF, 3}, {0xF0, 0xF4, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CodePage& page = CodePage::Get(c.id);
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int b = 0; b < 256; ++b) {
      // A byte in no range keeps length 1. The ranges of a row don't overlap, so their order
      // doesn't matter.
      std::size_t expected = 1;
      for (const LeadRange& r : c.leads)
        if (b >= r.first && b <= r.last) expected = r.length;
      SCOPED_TRACE(b);
      EXPECT_EQ(page.CharLength(static_cast<unsigned char>(b)), expected);
      // Being a lead byte means no more than having a length above 1, so the two answers must
      // agree for bytes such as 0x80 or 0xFF too.
      EXPECT_EQ(page.IsLeadByte(static_cast<unsigned char>(b)), expected > 1);
    }
  }
}

// The length is that of the lead byte, cut to what is left of the text: 0x8F asks for three bytes,
// but with two left the answer is 2. A caller stepping by it therefore never passes the end.
TEST(CodePageTest, CharLengthAtStopsAtTheEnd) {
  const struct {
    const char* what;
    CodePageId id;
    // Built from a plain literal, which ends at the first NUL: a row with a zero byte inside would
    // need an explicit size.
    std::string text;
    std::size_t pos;
    std::size_t length;
  } cases[] = {
      {"cp932 whole character", CodePageId::Cp932, "\x82\xA0", 0, 2},
      {"cp932 lead byte last", CodePageId::Cp932, "a\x82", 1, 1},
      {"cp932 single byte", CodePageId::Cp932, "a\x82", 0, 1},
      {"euc-jp three-byte lead with one byte after it", CodePageId::EucJp, "\x8F\xA1", 0, 2},
      {"euc-jp three-byte character", CodePageId::EucJp, "\x8F\xA1\xA1x", 0, 3},
      {"utf-8 four-byte lead with two bytes after it", CodePageId::Utf8, "\xF0\x9F\x98", 0, 3},
      {"utf-8 the bytes after a lead belong to it whatever they are", CodePageId::Utf8,
       "\xE3<>", 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodePage::Get(c.id).CharLengthAt(c.text, c.pos), c.length);
  }
}

// A byte's role can't be told from the byte alone, as 0x81 may be first or second. In
// "\x81\x81\x81<>" the walk goes 0, 2, 4: the third 0x81 takes the "<", and only ">" starts a
// character. One more 0x81 in front makes the "<" at 4 a start again.
TEST(CodePageTest, IsCharStartOnMalformedText) {
  const struct {
    const char* what;
    CodePageId id;
    std::string text;
    std::set<std::size_t> starts;  // the character starts, walking from byte 0
  } cases[] = {
      {"cp932 odd run of lead bytes before <", CodePageId::Cp932, "\x81\x81\x81<>", {0, 2, 4}},
      {"cp932 even run of lead bytes before <", CodePageId::Cp932, "\x81\x81\x81\x81<>",
       {0, 2, 4, 5}},
      {"cp932 run after a single byte", CodePageId::Cp932, "a\x81\x81<>", {0, 1, 3, 4}},
      {"cp932 lead byte takes <", CodePageId::Cp932, "\x81<>x", {0, 2, 3}},
      {"cp932 lead bytes of both ranges as second bytes", CodePageId::Cp932, "\xE0\xFC\x9F<",
       {0, 2}},
      {"cp932 half-width katakana then a character", CodePageId::Cp932, "\xA1\x81\x40", {0, 1}},
      {"cp932 trail byte that is also a lead byte", CodePageId::Cp932, "\x88\x9F\x9F\x40",
       {0, 2}},
      {"euc-jp 0x8F takes two bytes after it", CodePageId::EucJp, "\x8F<>x", {0, 3}},
      {"euc-jp run of 0x8F", CodePageId::EucJp, "\x8F\x8F\x8F\x8F<>", {0, 3}},
      {"euc-jp 0x8E and two-byte leads", CodePageId::EucJp, "\x8E\xA1\xA1\xA1<", {0, 2, 4}},
      {"utf-8 truncated three-byte character takes <", CodePageId::Utf8, "\xE3\x81<>", {0, 3}},
      {"utf-8 four-byte lead takes < > <", CodePageId::Utf8, "\xF0<><>x", {0, 4, 5}},
      {"utf-8 lone continuation byte is single", CodePageId::Utf8, "\x80\xC2<", {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CodePage& page = CodePage::Get(c.id);
    // Asks about each byte of the text, so positions inside characters must be denied as well as
    // the starts confirmed.
    for (std::size_t target = 0; target < c.text.size(); ++target) {
      SCOPED_TRACE(target);
      EXPECT_EQ(page.IsCharStart(c.text, 0, target), c.starts.count(target) == 1);
      // From any character start before it, the answer is the same.
      for (std::size_t from : c.starts) {
        // Includes from == target, where no step is taken and the answer must be true.
        if (from <= target) {
          EXPECT_EQ(page.IsCharStart(c.text, from, target), c.starts.count(target) == 1);
        }
      }
    }
    // A target before the known start is never a start.
    EXPECT_FALSE(page.IsCharStart(c.text, 2, 1));
  }
}

// A plain byte search isn't enough. In "\x81<\x81<><>" it would first hit at 3, but that "<" is
// the second byte of the character begun at 2, so the search must go on to 5.
TEST(CodePageTest, FindAtCharStartSkipsHitsInsideCharacters) {
  const std::size_t npos = std::string::npos;
  const struct {
    const char* what;
    CodePageId id;
    std::string text;
    std::string needle;
    // Where the search begins; each row gives a character start, as the walk is counted from
    // there. The result is still an offset from the start of the text: from 3 in "a<>b<>c" gives
    // 4, not 1.
    std::size_t from;
    std::size_t found;
  } cases[] = {
      {"plain hit", CodePageId::Cp932, "ab<>c", "<>", 0, 2},
      {"no hit", CodePageId::Cp932, "abc", "<>", 0, npos},
      {"cp932 only hit inside a character", CodePageId::Cp932, "\x81<>x", "<>", 0, npos},
      {"cp932 odd run of leads hides the hit", CodePageId::Cp932, "\x81\x81\x81<>", "<>", 0,
       npos},
      {"cp932 even run of leads leaves the hit", CodePageId::Cp932, "a\x81\x81<>", "<>", 0, 3},
      {"cp932 hit after one inside a character", CodePageId::Cp932, "\x81<><>x", "<>", 0, 3},
      {"cp932 first plain hit is inside a character, the next is not", CodePageId::Cp932,
       "\x81<\x81<><>", "<>", 0, 5},
      {"cp932 two-byte needle found only at a character start", CodePageId::Cp932,
       "\x81\x82\xA0\x82\xA0", "\x82\xA0", 0, 3},
      {"search from a later start", CodePageId::Cp932, "a<>b<>c", "<>", 3, 4},
      {"search from the hit itself", CodePageId::Cp932, "a<>b", "<>", 1, 1},
      {"euc-jp hit inside a three-byte character", CodePageId::EucJp, "\x8F<>x<>", "<>", 0, 4},
      {"euc-jp < as third byte", CodePageId::EucJp, "\x8F\xA1<><>", "<>", 0, 4},
      {"euc-jp only hit inside a character", CodePageId::EucJp, "\xA4<>", "<>", 0, npos},
      {"utf-8 truncated character takes <", CodePageId::Utf8, "\xE3\x81<><>", "<>", 0, 4},
      {"utf-8 after a whole character", CodePageId::Utf8, "\xC3\xA9<>", "<>", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodePage::Get(c.id).FindAtCharStart(c.text, c.needle, c.from), c.found);
  }
}

TEST(CodePageTest, EncodeAndDecodeRoundTrip) {
  const std::string japanese = "ログ変換：半角ｶﾅ、全角ＡＢＣ、ひらがな。abc 123";
  const struct {
    const char* what;
    CodePageId id;
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"cp932 hiragana", CodePageId::Cp932, "あ", "\x82\xA0"},
      {"cp932 half-width katakana", CodePageId::Cp932, "ｱ", "\xB1"},
      {"cp932 kanji with a 0x5C second byte", CodePageId::Cp932, "表", "\x95\x5C"},
      {"cp932 full-width brackets", CodePageId::Cp932, "＜＞", "\x81\x83\x81\x84"},
      {"euc-jp hiragana", CodePageId::EucJp, "あ", "\xA4\xA2"},
      {"euc-jp half-width katakana", CodePageId::EucJp, "ｱ", "\x8E\xB1"},
      {"euc-jp JIS X 0212 kanji", CodePageId::EucJp, "丂", "\x8F\xB0\xA1"},
      {"utf-8 is unchanged", CodePageId::Utf8, "あ", "あ"},
      {"ASCII is unchanged", CodePageId::Cp932, "a<>b", "a<>b"},
      {"empty", CodePageId::Cp932, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CodePage& page = CodePage::Get(c.id);
    EXPECT_EQ(page.Encode(c.utf8), std::optional<std::string>(c.bytes));
    EXPECT_EQ(page.Decode(c.bytes), c.utf8);
  }
  for (CodePageId id : {CodePageId::Cp932, CodePageId::EucJp, CodePageId::Utf8}) {
    const CodePage& page = CodePage::Get(id);
    SCOPED_TRACE(std::string(page.Name()));
    std::optional<std::string> bytes = page.Encode(japanese);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(page.Decode(*bytes), japanese);
  }
}

TEST(CodePageTest, EncodeRefusesWhatItCannotWrite) {
  const struct {
    const char* what;
    CodePageId id;
    std::string utf8;
  } cases[] = {
      {"a byte that never appears in UTF-8", CodePageId::Cp932, "a\xFF"},
      {"a truncated UTF-8 character", CodePageId::Cp932, "a\xE3\x81"},
      {"a lone continuation byte", CodePageId::Cp932, "\x80"},
      {"an overlong form", CodePageId::Cp932, "\xC0\xBC"},
      {"invalid UTF-8 into UTF-8", CodePageId::Utf8, "a\xFF"},
      {"an emoji has no cp932 form", CodePageId::Cp932, "a😀b"},
      {"an emoji has no euc-jp form", CodePageId::EucJp, "😀"},
      {"cp932's NEC extensions have no euc-jp form other programs read", CodePageId::EucJp,
       "a①"},
      {"cp932's IBM kanji have no euc-jp form other programs read", CodePageId::EucJp, "髙"},
      {"a C1 control has no euc-jp form", CodePageId::EucJp, "a\xC2\x85"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodePage::Get(c.id).Encode(c.utf8), std::nullopt);
  }
  EXPECT_EQ(CodePage::Get(CodePageId::Utf8).Encode("😀"), std::optional<std::string>("😀"));
}

// What a mark replaces differs from the walk by CharLength. 0x81 before a space is replaced alone
// and the space survives, while the unassigned pair 0x85 0x40 goes as a whole and leaves one mark.
TEST(CodePageTest, DecodeMarksMalformedBytes) {
  const std::string mark = "\xEF\xBF\xBD";  // U+FFFD
  // Some literals are split before "b" because a hex escape takes in every hex digit after it:
  // "\x20b" would be read as a single escape.
  const struct {
    const char* what;
    CodePageId id;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"cp932 lead byte at the end", CodePageId::Cp932, "a\x81", "a" + mark},
      {"cp932 lead byte before a byte that is no second byte", CodePageId::Cp932,
       "\x81\x20" "b", mark + " b"},
      {"cp932 a pair that names no character", CodePageId::Cp932, "a\x85\x40" "b",
       "a" + mark + "b"},
      {"euc-jp lead byte at the end", CodePageId::EucJp, "a\xA4", "a" + mark},
      {"euc-jp bytes that begin no character", CodePageId::EucJp, "a\x85\x9F\xA0\xFF" "b",
       "a" + mark + mark + mark + mark + "b"},
      {"utf-8 byte that never appears", CodePageId::Utf8, "a\xFF" "b", "a" + mark + "b"},
      {"well-formed text around a mark", CodePageId::Cp932, "\x82\xA0\x81", "あ" + mark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodePage::Get(c.id).Decode(c.bytes), c.utf8);
  }
}

// Case and the choice of hyphen, underscore or neither don't matter in these spellings, but
// surrounding spaces do: " cp932" names nothing.
TEST(CodePageTest, FromNameSpellings) {
  const std::optional<CodePageId> none;
  const struct {
    std::string name;
    std::optional<CodePageId> id;
  } cases[] = {
      {"cp932", CodePageId::Cp932},       {"CP932", CodePageId::Cp932},
      {"932", CodePageId::Cp932},         {"Shift_JIS", CodePageId::Cp932},
      {"shift-jis", CodePageId::Cp932},   {"SJIS", CodePageId::Cp932},
      {"Windows-31J", CodePageId::Cp932}, {"euc-jp", CodePageId::EucJp},
      {"EUC-JP", CodePageId::EucJp},      {"eucjp", CodePageId::EucJp},
      {"EUC_JP", CodePageId::EucJp},      {"utf-8", CodePageId::Utf8},
      {"UTF8", CodePageId::Utf8},         {"", none},
      {"latin1", none},                   {"utf-16", none},
      {" cp932", none},                   {"cp932 ", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("name '" + c.name + "'");
    EXPECT_EQ(CodePage::FromName(c.name), c.id);
  }
}

TEST(CodePageTest, NamesAndIds) {
  const struct {
    CodePageId id;
    const char* name;
  } cases[] = {
      {CodePageId::Cp932, "cp932"}, {CodePageId::EucJp, "euc-jp"}, {CodePageId::Utf8, "utf-8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CodePage& page = CodePage::Get(c.id);
    EXPECT_EQ(page.Id(), c.id);
    EXPECT_EQ(page.Name(), c.name);
    // The name a page reports must be readable by FromName, so a stored name leads back to the
    // same page.
    EXPECT_EQ(CodePage::FromName(page.Name()), c.id);
  }
  // Compares addresses: both ways of asking must give the very same object, not an equal one.
  EXPECT_EQ(&CodePage::Cp932(), &CodePage::Get(CodePageId::Cp932));
}

}  // namespace
}  // namespace quorvel
