#include "convert/integer_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "convert/errors.h"
#include "platform/code_page.h"
#include "test_support.h"

namespace quorvel {
namespace {

using namespace std::string_literals;
using test::EucJp;
using test::Sjis;

TEST(IntegerTextTest, ValuesAndNonIntegers) {
  const std::optional<std::int32_t> none;
  const struct {
    const char* what;
    std::string text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"largest decimal", "2147483647", 2147483647},
      {"one above the largest", "2147483648", none},
      {"smallest decimal", "-2147483648", INT32_MIN},
      {"one below the smallest", "-2147483649", none},
      {"far out of range", "99999999999999999999", none},
      {"ten digits above the largest", "9999999999", none},
      {"ten digits with a leading zero", "0123456789", 123456789},
      {"a post time", "1000000100", 1000000100},
      {"nine digits", "999999999", 999999999},
      {"leading zeros are free in decimal", "0000000000002147483647", 2147483647},
      {"zero", "0", 0},
      {"negative zero", "-0", 0},
      {"eight hexadecimal digits wrap to negative", "$FFFFFFFF", -1},
      {"nine significant hexadecimal digits", "$100000000", none},
      {"leading hexadecimal zeros do not count", "$000000001", 1},
      {"many leading hexadecimal zeros", "0x00000000FFFFFFFF", -1},
      {"top bit after x", "x80000000", INT32_MIN},
      {"largest positive after X", "X7fffffff", 2147483647},
      {"0X prefix, lower-case digits", "0X1f", 31},
      {"leading decimal zero", "012", 12},
      {"plus sign", "+7", 7},
      {"minus sign", "-42", -42},
      {"sign before a prefix", "-$1", none},
      {"sign before 0x", "+0x1", none},
      {"sign before a decimal with 0x inside", "-0x1", none},
      {"prefix without digits: 0x", "0x", none},
      {"prefix without digits: $", "$", none},
      {"prefix without digits: x", "x", none},
      {"sign without digits: -", "-", none},
      {"sign without digits: +", "+", none},
      {"two signs", "+-1", none},
      {"space between sign and digits", "- 1", none},
      {"space between prefix and digits", "$ 1", none},
      {"sign after a prefix", "$-1", none},
      {"plus after a prefix", "0x+1", none},
      {"leading spaces are skipped", "  5", 5},
      {"leading spaces before a prefix", "  $A", 10},
      {"a leading tab is not skipped", "\t1", none},
      {"trailing space", "5 ", none},
      {"trailing letter", "5a", none},
      {"non-hexadecimal letter", "0x1g", none},
      {"exponent", "1e3", none},
      {"empty", "", none},
      {"spaces only", "   ", none},
      {"full-width digits", Sjis("１２"), none},
      {"a NUL byte after the digits", std::string("1\0", 2), none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseIntegerText(c.text), c.value);
    EXPECT_EQ(TextToIntDef(c.text, 0), c.value.value_or(0));
    EXPECT_EQ(TextToIntDef(c.text, -777), c.value.value_or(-777));
    if (c.value) {
      EXPECT_EQ(TextToInt(c.text), *c.value);
    } else {
      EXPECT_THROW(TextToInt(c.text), IntegerConvertError);
    }
  }
}

TEST(IntegerTextTest, ConversionErrorNamesTheTextDecoded) {
  const struct {
    const char* what;
    std::string text;
    CodePageId codePage;
    std::string message;
  } cases[] = {
      {"ASCII text", "abc", CodePageId::Cp932, "'abc' は整数ではありません"},
      {"empty text", "", CodePageId::Cp932, "'' は整数ではありません"},
      {"trailing space kept", "12 ", CodePageId::Cp932, "'12 ' は整数ではありません"},
      {"Shift-JIS text decoded to UTF-8", Sjis("１２番"), CodePageId::Cp932,
       "'１２番' は整数ではありません"},
      {"EUC-JP text decoded to UTF-8", EucJp("壱"), CodePageId::EucJp, "'壱' は整数ではありません"},
      {"UTF-8 text as it is", "二", CodePageId::Utf8, "'二' は整数ではありません"},
      {"a NUL byte kept, with what follows it", "1\0x"s, CodePageId::Cp932,
       "'1\0x' は整数ではありません"s},
      {"a NUL byte in UTF-8 text", "\0二"s, CodePageId::Utf8, "'\0二' は整数ではありません"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      TextToInt(c.text, CodePage::Get(c.codePage));
      ADD_FAILURE() << "no error";
    } catch (const IntegerConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(MessageOf(std::current_exception()), c.message);
      // The report shows the whole message too, with its full stop.
      EXPECT_EQ(WithFullStop(MessageOf(std::current_exception())), c.message + ".");
    }
  }
}

TEST(IntegerTextTest, ConversionErrorIsARunError) {
  EXPECT_THROW(TextToInt("x"), RunError);
}

}  // namespace
}  // namespace quorvel
