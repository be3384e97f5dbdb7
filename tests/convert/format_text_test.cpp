/*
 * Checks a small printf-like formatter that takes text and 32-bit integers, and the separate
 * routines that write a number with at least five digits. The directives take the values from left
 * to right, and each value knows its own kind, so a directive that does not fit the kind still
 * writes the value. Tables pair patterns with exact output. The five-digit routines must agree
 * with the "%.5d" directive, whether they return, append or write in place.
 */
#include "convert/format_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "test_support.h"

namespace quorvel {
namespace {

using Arg = std::variant<std::string, std::int32_t>;

struct FormatCase {
  const char* what;
  std::string pattern;
  std::vector<Arg> args;
  std::string expected;
};

// FormatText takes its values as a braced list; the table holds them in a vector.
std::string FormatFromArgs(const std::string& pattern, const std::vector<Arg>& args) {
  // The text values are views into args, which outlives the call, so nothing is copied here.
  std::vector<FormatValue> v;
  for (const Arg& a : args) {
    if (const auto* s = std::get_if<std::string>(&a))
      v.emplace_back(std::string_view(*s));
    else
      v.emplace_back(std::get<std::int32_t>(a));
  }
  // The length of a braced list is fixed when the code is compiled, so each count needs its own
  // call. The last branch reads v[4] and passes five values, the most a table row may have.
  switch (v.size()) {
    case 0: return FormatText(pattern, {});
    case 1: return FormatText(pattern, {v[0]});
    case 2: return FormatText(pattern, {v[0], v[1]});
    case 3: return FormatText(pattern, {v[0], v[1], v[2]});
    case 4: return FormatText(pattern, {v[0], v[1], v[2], v[3]});
    default: return FormatText(pattern, {v[0], v[1], v[2], v[3], v[4]});
  }
}

// Precision is applied before width: for "%6.3d", 7 becomes "007" and then gets three spaces in
// front, while "%-6.3d" turns -7 into "-007" and puts two behind. The sign takes up width but does
// not count as a digit. Width counts bytes, and a text longer than its width is written whole.
TEST(FormatTextTest, DirectivesTakeTheValuesInTurn) {
  const std::string sevenWide = test::Sjis("あいうえおかき");
  // Seven double-byte characters must be 14 bytes here, or the two fill spaces expected for
  // "%-16s" would be wrong.
  ASSERT_EQ(sevenWide.size(), 14u);
  const std::string twenty = "abcdefghijklmnopqrst";
  const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const FormatCase cases[] = {
      {"plain pattern", "no directives", {}, "no directives"},
      {"empty pattern", "", {Arg{"x"}}, ""},
      {"text whole", "%s", {Arg{"abc"}}, "abc"},
      {"empty text", "%s", {Arg{""}}, ""},
      {"mail address line", "E-Mail: %s", {Arg{"a@b.jp"}}, "E-Mail: a@b.jp"},
      {"url line", "  URL: http://%s", {Arg{"x.jp/"}}, "  URL: http://x.jp/"},
      {"double-byte text copied", "%sへのコメント", {Arg{"00012"}}, "00012へのコメント"},
      {"%-8s empty fills 8 spaces", "%-8s|", {Arg{""}}, "        |"},
      {"%-8s short text filled", "%-8s|", {Arg{"abc"}}, "abc     |"},
      {"%-8s exactly 8 bytes", "%-8s|", {Arg{"12345678"}}, "12345678|"},
      {"%-8s longer is not cut", "%-8s|", {Arg{"1234567890"}}, "1234567890|"},
      {"%-16s 20 bytes, no space", "%-16s|", {Arg{twenty}}, twenty + "|"},
      {"%-16s 7 double-byte chars count 14", "%-16s|", {Arg{sevenWide}}, sevenWide + "  |"},
      {"width without minus fills on the left", "%5s|", {Arg{"ab"}}, "   ab|"},
      {"%.5d 12", "%.5d", {Arg{12}}, "00012"},
      {"%.5d 0", "%.5d", {Arg{0}}, "00000"},
      {"%.5d six digits", "%.5d", {Arg{123456}}, "123456"},
      {"%.5d negative", "%.5d", {Arg{-12}}, "-00012"},
      {"%.5d smallest", "%.5d", {Arg{kMin}}, "-2147483648"},
      {"%.5d largest", "%.5d", {Arg{kMax}}, "2147483647"},
      {"%d plain", "%d", {Arg{-5}}, "-5"},
      {"%d zero", "%d", {Arg{0}}, "0"},
      {"width and precision", "%6.3d|%-6.3d|", {Arg{7}, Arg{-7}}, "   007|-007  |"},
      {"precision beyond the buffer", "%.30d", {Arg{-1}},
       "-" + std::string(29, '0') + "1"},
      {"%% is one percent sign", "100%% %s", {Arg{"ok"}}, "100% ok"},
      {"text directive given an integer", "%s", {Arg{42}}, "42"},
      {"number directive given a text", "%.5d", {Arg{"abc"}}, "abc"},
      {"missing value writes nothing, not even fill", "%s-%-8s|", {Arg{"a"}}, "a-|"},
      {"extra values unused", "%s", {Arg{"a"}, Arg{"b"}}, "a"},
      {"unknown directive copied, takes no value", "%x%s", {Arg{"a"}}, "%xa"},
      {"lone percent at the end", "50%", {}, "50%"},
      {"meeting-room heading with total", "%s/%.5d %-8s  %-16s %s",
       {Arg{"00012"}, Arg{345}, Arg{"FORUM"}, Arg{"name"}, Arg{"subject"}},
       "00012/00345 FORUM     name             subject"},
      {"gap message", "  発言番号 %.5d と %s の間が欠落しています", {Arg{41}, Arg{"00043"}},
       "  発言番号 00041 と 00043 の間が欠落しています"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FormatFromArgs(c.pattern, c.args), c.expected);
  }
}

TEST(FormatTextTest, AppendKeepsWhatIsThere) {
  std::string out = "head:";
  AppendFormatText(out, "%-4s|%.5d", {std::string_view("ab"), 3});
  EXPECT_EQ(out, "head:ab  |00003");
  // A right-aligned fill goes before the value, not before what was there.
  AppendFormatText(out, "%4s", {std::string_view("x")});
  EXPECT_EQ(out, "head:ab  |00003   x");
}

// The sign comes on top of the five digits, so -3 gives "-00003". The smallest value is a case of
// its own because its magnitude, 2147483648, does not fit in 32 signed bits.
TEST(FiveDigitsTest, AtLeastFiveDigitsNeverCut) {
  const struct {
    std::int32_t value;
    const char* expected;
  } cases[] = {
      {7, "00007"},
      {0, "00000"},
      {12, "00012"},
      {99999, "99999"},
      {100000, "100000"},
      {123456, "123456"},
      {-3, "-00003"},
      {-12, "-00012"},
      {-99999, "-99999"},
      {-123456, "-123456"},
      {std::numeric_limits<std::int32_t>::max(), "2147483647"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FiveDigits(c.value), c.expected);
    EXPECT_EQ(FormatText("%.5d", {c.value}), c.expected);
    std::string out = "n=";
    AppendFiveDigits(out, c.value);
    EXPECT_EQ(out, std::string("n=") + c.expected);
    // Written in place: the end it returns, and not a byte past the room it was given.
    char room[kFiveDigitsRoom + 1];
    // The array has one byte more than the routine may use. The marker in that last byte must
    // still be there afterwards.
    std::fill(std::begin(room), std::end(room), '#');
    const char* end = PutFiveDigits(room, c.value);
    // The length comes from the returned end, so the text needs no terminating NUL.
    EXPECT_EQ(std::string_view(room, static_cast<std::size_t>(end - room)), c.expected);
    EXPECT_EQ(room[kFiveDigitsRoom], '#');
  }
}

}  // namespace
}  // namespace quorvel
