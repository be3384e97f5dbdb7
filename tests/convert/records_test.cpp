#include "convert/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/errors.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::EucJp;
using test::Sjis;

// Gives a plain vector of strings, which compares directly with a row's expected list.
std::vector<std::string> Copy(const TLogRecord& fields) {
  return std::vector<std::string>(fields.begin(), fields.end());
}

// The line "<first><>b<>c<>...<>p": field 0 as given, then 15 more fields (16 in all).
std::string SixteenFieldLine(const std::string& first) {
  std::string line = first;
  // 'b' to 'p' are fifteen letters, so "12" gives "12<>b<>...<>p", with no final separator.
  for (char c = 'b'; c <= 'p'; ++c) line += std::string("<>") + c;
  return line;
}

// Separators outside characters give one field more than their number, but an empty line gives
// none. Characters are walked from the left, so with several lead bytes in a row their number
// decides: in 0x81 0x81 0x81 "<>x" the first two pair up, the third takes the "<", and the whole
// line is one field.
TEST(SplitRecordTest, FieldsOfLines) {
  const std::string numbered = "1<>2<>3<>4<>5<>6<>7<>8<>9<>10<>11<>12<>13<>14<>15<>16<>";
  const struct {
    const char* what;
    std::string line;
    CodePageId codePage;
    std::vector<std::string> fields;
  } cases[] = {
      {"an empty line has no field", "", CodePageId::Cp932, {}},
      {"no separator: one field", "a", CodePageId::Cp932, {"a"}},
      {"one separator: two fields", "a<>b", CodePageId::Cp932, {"a", "b"}},
      {"a final separator adds an empty field", "a<>b<>", CodePageId::Cp932, {"a", "b", ""}},
      {"a leading separator gives an empty first field", "<>a", CodePageId::Cp932, {"", "a"}},
      {"two separators in a row give an empty field", "a<><>b", CodePageId::Cp932,
       {"a", "", "b"}},
      {"the separator alone gives two empty fields", "<>", CodePageId::Cp932, {"", ""}},
      {"a joined line of 16 fields splits into 17, the last empty", numbered, CodePageId::Cp932,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
        ""}},
      {"lone < and > are text", "a<b>c><d", CodePageId::Cp932, {"a<b>c><d"}},
      {"full-width brackets are text", Sjis("前＜＞後"), CodePageId::Cp932, {Sjis("前＜＞後")}},
      {"Shift-JIS fields", Sjis("名前<>本文"), CodePageId::Cp932, {Sjis("名前"), Sjis("本文")}},
      {"a lead byte takes the < as its second byte: no split there", "\x81<>x",
       CodePageId::Cp932, {"\x81<>x"}},
      {"after a character ending in <, a later separator splits", "a\x81<>b<>c",
       CodePageId::Cp932, {"a\x81<>b", "c"}},
      {"a character ending in < followed by a separator", "\x81<<>x", CodePageId::Cp932,
       {"\x81<", "x"}},
      {"two lead bytes form one character, so the separator after them splits", "\x81\x81<>x",
       CodePageId::Cp932, {"\x81\x81", "x"}},
      {"three lead bytes: the third takes the <", "\x81\x81\x81<>x", CodePageId::Cp932,
       {"\x81\x81\x81<>x"}},
      {"a lead byte as the last byte is a character of its own", "a<>\x81", CodePageId::Cp932,
       {"a", "\x81"}},
      {"a lead byte alone", "\x81", CodePageId::Cp932, {"\x81"}},
      {"a lead byte just before a final separator hides it", "a<>b\x81<>", CodePageId::Cp932,
       {"a", "b\x81<>"}},
      {"half-width katakana are single bytes in Shift-JIS", "\xB1<>\xB2", CodePageId::Cp932,
       {"\xB1", "\xB2"}},
      {"EUC-JP: no character continues with <, so a separator after 0x8F splits", "\x8F<>x",
       CodePageId::EucJp, {"\x8F", "x"}},
      {"EUC-JP: a separator after 0x8F and one byte splits", "\x8F\xA1<><>x", CodePageId::EucJp,
       {"\x8F\xA1", "", "x"}},
      {"EUC-JP three-byte character, then a separator", "\x8F\xA1\xA1<>x", CodePageId::EucJp,
       {"\x8F\xA1\xA1", "x"}},
      {"EUC-JP: a separator after a two-byte lead splits", "\xA4<>x", CodePageId::EucJp,
       {"\xA4", "x"}},
      {"EUC-JP: two such leads, two separators", "a\xA4<>b\xA4<>c", CodePageId::EucJp,
       {"a\xA4", "b\xA4", "c"}},
      {"EUC-JP fields", EucJp("名前<>本文"), CodePageId::EucJp, {EucJp("名前"), EucJp("本文")}},
      {"UTF-8 fields", "名前<>本文<>", CodePageId::Utf8, {"名前", "本文", ""}},
      {"UTF-8: no character continues with <, so a separator after a lead splits", "\xE3<>x",
       CodePageId::Utf8, {"\xE3", "x"}},
      {"UTF-8: a separator after a two-byte lead splits", "\xC3<><>x", CodePageId::Utf8,
       {"\xC3", "", "x"}},
      {"UTF-8: a cut character before a final separator", "a<>\xE3\x81<>", CodePageId::Utf8,
       {"a", "\xE3\x81", ""}},
      {"the same bytes split plainly in Shift-JIS, where 0xC3 is a single byte", "\xC3<><>x",
       CodePageId::Cp932, {"\xC3", "", "x"}},
  };
  // One field list for all rows: every split empties it first.
  TLogRecord fields = {"left", "over"};
  // The order of the rows helps: the first, an empty line, must clear the two strings put in
  // above, and the row of 17 fields is followed by one with a single field, where leftovers would
  // show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t count = SplitRecord(c.line, fields, CodePage::Get(c.codePage));
    EXPECT_EQ(count, c.fields.size());
    EXPECT_EQ(fields.size(), count);
    EXPECT_EQ(Copy(fields), c.fields);
  }
}

// Each "<>" in the bytes either splits or counts as hidden. In a 0x81 "<>" b 0x9F "<>" c "<>" d
// there are three, two of them taken by lead bytes, which leaves 3 - 2 + 1 = 2 fields.
TEST(SplitRecordTest, CountsSeparatorsTakenIntoCharacters) {
  const struct {
    const char* what;
    std::string line;
    CodePageId codePage;
    std::size_t count;
    std::size_t hidden;
  } cases[] = {
      {"well-formed Shift-JIS: none", Sjis("名前<>本文<>"), CodePageId::Cp932, 3, 0},
      {"a lead byte before a separator", "a\x81<>b<>c", CodePageId::Cp932, 2, 1},
      {"two such lead bytes", "a\x81<>b\x9F<>c<>d", CodePageId::Cp932, 2, 2},
      {"two lead bytes form a character: nothing hidden", "\x81\x81<>x", CodePageId::Cp932, 2,
       0},
      {"a lead byte before a final separator", "a<>b\xE0<>", CodePageId::Cp932, 2, 1},
      {"no separator at all", "abc", CodePageId::Cp932, 1, 0},
      {"EUC-JP never hides one", "a\xA4<>b\x8F<>c", CodePageId::EucJp, 3, 0},
      {"UTF-8 never hides one", "a\xE3<>b\xC3<>c", CodePageId::Utf8, 3, 0},
  };
  TLogRecord fields;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No row expects 99. Starting from 0, a call that left `hidden` untouched would still pass the
    // rows that expect none.
    std::size_t hidden = 99;
    EXPECT_EQ(SplitRecord(c.line, fields, CodePage::Get(c.codePage), hidden), c.count);
    EXPECT_EQ(hidden, c.hidden);
    // The same fields as the split that does not count.
    TLogRecord plain;
    EXPECT_EQ(SplitRecord(c.line, plain, CodePage::Get(c.codePage)), c.count);
    EXPECT_EQ(Copy(plain), Copy(fields));
  }
}

TEST(SplitRecordTest, AtEveryPairNoFieldMovesBehindALeadByte) {
  const struct {
    const char* what;
    std::string line;
    CodePageId codePage;
    std::vector<std::string> byCharacters;
    std::vector<std::string> atEveryPair;
  } cases[] = {
      {"a lead byte before a separator", "s\x81<>m@x<>t", CodePageId::Cp932, {"s\x81<>m@x", "t"},
       {"s\x81", "m@x", "t"}},
      {"each of the lead byte ranges", "a\x9F<>b\xE0<>c\xFC<>d", CodePageId::Cp932,
       {"a\x9F<>b\xE0<>c\xFC<>d"}, {"a\x9F", "b\xE0", "c\xFC", "d"}},
      {"a lead byte before a final separator", "a<>b\x81<>", CodePageId::Cp932, {"a", "b\x81<>"},
       {"a", "b\x81", ""}},
      {"a whole character before a separator: both the same", Sjis("名前<>本文"),
       CodePageId::Cp932, {Sjis("名前"), Sjis("本文")}, {Sjis("名前"), Sjis("本文")}},
      {"two lead bytes are one character: both the same", "\x81\x81<>x", CodePageId::Cp932,
       {"\x81\x81", "x"}, {"\x81\x81", "x"}},
      {"a 0x3C second byte would be no character: split at every pair", "\x81<<>x",
       CodePageId::Cp932, {"\x81<", "x"}, {"\x81<", "x"}},
      {"EUC-JP: both the same", "a\xA4<>b", CodePageId::EucJp, {"a\xA4", "b"}, {"a\xA4", "b"}},
  };
  TLogRecord fields;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CodePage& page = CodePage::Get(c.codePage);
    std::size_t hidden = 99;
    EXPECT_EQ(SplitRecord(c.line, fields, page, SeparatorWalk::ByCharacters, hidden),
              c.byCharacters.size());
    EXPECT_EQ(Copy(fields), c.byCharacters);
    EXPECT_EQ(hidden, c.atEveryPair.size() - c.byCharacters.size());
    EXPECT_EQ(SplitRecord(c.line, fields, page, SeparatorWalk::AtEveryPair, hidden),
              c.atEveryPair.size());
    EXPECT_EQ(Copy(fields), c.atEveryPair);
    EXPECT_EQ(hidden, 0u);
  }
}

// Of the three code pages in these tests, Shift-JIS is the one where 0x81 takes the "<", so a
// single field shows which default is in force.
TEST(SplitRecordTest, ShiftJisIsTheDefaultCodePage) {
  TLogRecord fields;
  // In Shift-JIS 0x81 is a lead byte; in UTF-8 it is a lone continuation byte.
  EXPECT_EQ(SplitRecord("\x81<>x", fields), 1u);
  // Two fields here prove that the single field above comes from the code page and not from the
  // line itself.
  EXPECT_EQ(SplitRecord("\x81<>x", fields, CodePage::Get(CodePageId::Utf8)), 2u);
}

// A post needs at least sixteen fields and a field 0 that reads as an integer other than zero. The
// sign does not matter: -3 passes, while -0 reads as 0 and fails. A text that is no integer fails
// like zero, and so does 2147483648, one above the signed 32-bit range.
TEST(IsValidRecordTest, FieldZeroAndFieldCountDecide) {
  const struct {
    const char* what;
    std::string line;
    bool valid;
  } cases[] = {
      {"decimal number", SixteenFieldLine("12"), true},
      {"leading space", SixteenFieldLine(" 12"), true},
      {"negative number", SixteenFieldLine("-3"), true},
      {"hexadecimal after $", SixteenFieldLine("$1F"), true},
      {"hexadecimal after x", SixteenFieldLine("x1F"), true},
      {"hexadecimal after 0x", SixteenFieldLine("0x1F"), true},
      {"zero", SixteenFieldLine("0"), false},
      {"zero with leading zeros", SixteenFieldLine("00000"), false},
      {"negative zero", SixteenFieldLine("-0"), false},
      {"hexadecimal zero", SixteenFieldLine("$0"), false},
      {"empty field 0", SixteenFieldLine(""), false},
      {"trailing space", SixteenFieldLine("12 "), false},
      {"full-width digits", SixteenFieldLine(Sjis("１２")), false},
      {"letters", SixteenFieldLine("abc"), false},
      {"out of range", SixteenFieldLine("2147483648"), false},
      {"16 fields by a final separator after 15", "12<>b<>c<>d<>e<>f<>g<>h<>i<>j<>k<>l<>m<>n<>o<>",
       true},
      {"20 fields", SixteenFieldLine("12") + "<>q<>r<>s<>t", true},
      {"15 fields", "12<>b<>c<>d<>e<>f<>g<>h<>i<>j<>k<>l<>m<>n<>o", false},
      {"15 fields, field 0 hexadecimal", "$1F<>b<>c<>d<>e<>f<>g<>h<>i<>j<>k<>l<>m<>n<>o", false},
      {"one field", "12", false},
  };
  TLogRecord fields;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t count = SplitRecord(c.line, fields);
    // The count must come from the same split as the list. For "12" it is 1, and the good number
    // in field 0 does not help.
    EXPECT_EQ(IsValidRecord(fields, count), c.valid);
  }
}

// A joined line has a separator behind each of its sixteen fields, whatever the source line had at
// its end. Fifteen fields and a final separator split into sixteen, the last one empty, so the
// result ends in "f14<><>".
TEST(JoinRecordTest, RebuildsSixteenFields) {
  const struct {
    const char* what;
    std::string line;
    std::string joined;
  } cases[] = {
      {"20 fields: only 0 to 15 are kept",
       "f0<>f1<>f2<>f3<>f4<>f5<>f6<>f7<>f8<>f9<>f10<>f11<>f12<>f13<>f14<>f15<>f16<>f17<>f18<>f19",
       "f0<>f1<>f2<>f3<>f4<>f5<>f6<>f7<>f8<>f9<>f10<>f11<>f12<>f13<>f14<>f15<>"},
      {"16 fields without a final separator get one",
       "f0<>f1<>f2<>f3<>f4<>f5<>f6<>f7<>f8<>f9<>f10<>f11<>f12<>f13<>f14<>f15",
       "f0<>f1<>f2<>f3<>f4<>f5<>f6<>f7<>f8<>f9<>f10<>f11<>f12<>f13<>f14<>f15<>"},
      {"15 fields and a final separator: field 15 empty",
       "f0<>f1<>f2<>f3<>f4<>f5<>f6<>f7<>f8<>f9<>f10<>f11<>f12<>f13<>f14<>",
       "f0<>f1<>f2<>f3<>f4<>f5<>f6<>f7<>f8<>f9<>f10<>f11<>f12<>f13<>f14<><>"},
      {"all fields empty", "<><><><><><><><><><><><><><><>",
       "<><><><><><><><><><><><><><><><>"},
  };
  TLogRecord fields;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // FirstSixteen needs fields 0 to 15, so a shorter split has to end the test here; an EXPECT
    // would let it go on.
    ASSERT_GE(SplitRecord(c.line, fields), RecordFieldCount);
    EXPECT_EQ(JoinRecord(FirstSixteen(fields)), c.joined);
    // Text already in the string must survive, as it would not if the call assigned instead of
    // appending.
    std::string appended = "prefix:";
    AppendJoinedRecord(appended, FirstSixteen(fields));
    EXPECT_EQ(appended, "prefix:" + c.joined);
  }
}

TEST(JoinRecordTest, JoinedLineRoundTripsByteForByte) {
  const std::string line = "12<>0<><>" + Sjis("件名") + "<>taro@example.jp<>example.jp/<>" +
                           Sjis("太郎") + "<><>" + Sjis("本文<br>二行目") +
                           "<>1000000000<>pw<>192.0.2.1<><><><><>";
  TLogRecord fields;
  // Sixteen separators give seventeen fields. The last is the empty text behind the final
  // separator: FirstSixteen leaves it out, and JoinRecord puts the separator back.
  ASSERT_EQ(SplitRecord(line, fields), 17u);
  EXPECT_EQ(fields[16], "");
  EXPECT_EQ(JoinRecord(FirstSixteen(fields)), line);
}

// The last character is compared with the full stop by its code: "-" is 0x2D, just below 0x2E, and
// gets nothing, while "/" is 0x2F and gets one. Japanese text in UTF-8 ends in a byte of 0x80 or
// more, so a comparison of bytes has to be unsigned; as a signed char that byte would be negative
// and no full stop would follow.
TEST(WithFullStopTest, AddedBehindCharactersAboveFullStop) {
  const struct {
    const char* what;
    std::string message;
    std::string report;
  } cases[] = {
      {"ends in a Japanese character", "ファイル a.log は開けません",
       "ファイル a.log は開けません."},
      {"ends in a full-width character", "'１２' は整数ではありません",
       "'１２' は整数ではありません."},
      {"ends in a full stop", "Disk full.", "Disk full."},
      {"ends in an exclamation mark", "Stop!", "Stop!"},
      {"ends in a hyphen, below the full stop", "a-", "a-"},
      {"ends in a slash, above the full stop", "a/", "a/."},
      {"ends in a letter", "a", "a."},
      {"ends in a digit", "error 5", "error 5."},
      {"empty message", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WithFullStop(c.message), c.report);
  }
}

}  // namespace
}  // namespace quorvel
