// Header fields of an mbox message: which addresses a From field may show, and where a long
// quoted name folds.
#include "convert/mbox/mbox_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {
namespace {

struct AddressCase {
  const char* name;
  std::string_view address;
  bool valid;
};

const AddressCase kAddressCases[] = {
    {"Plain", "taro@example.jp", true},
    {"DotsPlusAndHyphens", "taro.yamada+board@mail.example-isp.ne.jp", true},
    {"EveryAtextCharacter", "!#$%&'*+-/=?^_`{|}~@example.jp", true},
    {"Empty", "", false},
    {"NoAt", "taro.example.jp", false},
    {"Words", "taro at example.jp", false},
    {"HtmlEscape", "a&amp;b@example.jp", false},
    {"TwoAts", "a@b@example.jp", false},
    {"LeadingDot", ".taro@example.jp", false},
    {"DoubleDot", "ta..ro@example.jp", false},
    {"TrailingDotInLocalPart", "taro.@example.jp", false},
    {"SingleLabelHost", "taro@localhost", false},
    {"HyphenAtLabelEdge", "taro@-example.jp", false},
    {"EmptyLabel", "taro@example..jp", false},
    {"Underscore in host", "taro@exa_mple.jp", false},
    {"AddressLiteral", "taro@[192.0.2.1]", false},
    {"NonAscii", "\x91\xbe\x98Y@example.jp", false},
    {"LocalPartOf65",
     std::string_view(
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@example.jp"),
     false},
    {"AngleBrackets", "<taro@example.jp>", false},
};

class MailAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(MailAddresses, ValidOnlyAsADotAtomAtAHostName) {
  EXPECT_EQ(IsValidMailAddress(GetParam().address), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, MailAddresses, ::testing::ValuesIn(kAddressCases),
                         [](const auto& instance) {
                           std::string name = instance.param.name;
                           std::erase(name, ' ');
                           return name;
                         });

// Where a quoted string closes and opens again after a quoted pair, a fold would leave a space
// in every reader: it falls there only where the line would pass 998.
TEST(MboxFromField, QuotedNameFoldsWhereItOpensAgainOnlyPastTheLineLimit) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "あ\"";
  std::string field(FieldBound("From", name.size(), 6), '\0');
  field.resize(static_cast<std::size_t>(PutFromField(field.data(), name, "a@b.jp") - field.data()));
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = field.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(field.substr(start, end - start));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.back(), " <a@b.jp>");
  for (const std::string& line : lines) EXPECT_LE(line.size(), kLineLimit);
  // Every name line but the last ends where a string closes, and the next opens one.
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    EXPECT_GT(lines[i].size(), kLineLimit - 24) << "folded before it had to";
    EXPECT_TRUE(lines[i].ends_with("\\\"\"")) << lines[i].substr(lines[i].size() - 30);
    EXPECT_TRUE(lines[i + 1].starts_with(" \"=?UTF-8?B?44GC?=\\\"\"\"=?"))
        << lines[i + 1].substr(0, 30);
  }
}

}  // namespace
}  // namespace quorvel
