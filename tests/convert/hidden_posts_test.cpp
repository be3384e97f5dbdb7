#include "convert/hidden_posts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "convert/post_pass.h"
#include "convert/post_reading.h"
#include "convert/recording_host.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::RecordingHost;
using Numbers = std::vector<std::int32_t>;

struct ListCase {
  const char* name;
  std::string text;
  std::optional<Numbers> numbers;  // none: an error
  std::string error = {};          // the message, when an error
};

void PrintTo(const ListCase& row, std::ostream* os) { *os << row.name; }

const std::string kNoNumber = " is no post number (one decimal number a line, # begins a comment)";

const ListCase kListCases[] = {
    {"LeadingZerosAsPagesShowThem", "00274\n00003\n", Numbers{3, 274}},
    {"CommentsSpacesAndEmptyLines", "# requests\n\n  12\t# by mail\n\t7 \n#5\n", Numbers{7, 12}},
    {"CrLfAndAByteOrderMark", "\xEF\xBB\xBF" "1\r\n2\r\n", Numbers{1, 2}},
    {"NoLineEndAfterTheLast", "9", Numbers{9}},
    {"RepeatsOnce", "4\n004\n4\n", Numbers{4}},
    {"NegativeAndTheLimits", "-00005\n2147483647\n-2147483648\n",
     Numbers{-2147483648, -5, 2147483647}},
    {"OnlyComments", "# nothing yet\n\n", Numbers{}},
    {"Empty", "", Numbers{}},
    {"ALetterAfterTheNumber", "1\n\n# c\n274a\n", std::nullopt,
     "hide list h.txt, line 4: '274a'" + kNoNumber},
    {"TwoNumbersOnALine", "1 2\n", std::nullopt, "hide list h.txt, line 1: '1 2'" + kNoNumber},
    {"APlusSign", "+3\n", std::nullopt, "hide list h.txt, line 1: '+3'" + kNoNumber},
    {"AMinusAlone", "-\n", std::nullopt, "hide list h.txt, line 1: '-'" + kNoNumber},
    {"Hexadecimal", "0x1F\n", std::nullopt, "hide list h.txt, line 1: '0x1F'" + kNoNumber},
    {"FullWidthDigits", "\xEF\xBC\x91\n", std::nullopt,
     "hide list h.txt, line 1: '\xEF\xBC\x91'" + kNoNumber},
    {"PastThirtyTwoBits", "2147483648\n", std::nullopt,
     "hide list h.txt, line 1: '2147483648'" + kNoNumber},
    {"BelowThirtyTwoBits", "-2147483649\n", std::nullopt,
     "hide list h.txt, line 1: '-2147483649'" + kNoNumber},
    // A binary file given by mistake: its bytes cannot steer the terminal, and it is cut short.
    {"ControlBytesAndALongLine", "\x1b[2J" + std::string(60, 'x') + "\n", std::nullopt,
     "hide list h.txt, line 1: '?[2J" + std::string(36, 'x') + "...'" + kNoNumber},
    {"CountsEmptyLinesToo", "1\r\n\r\nx\r\n", std::nullopt,
     "hide list h.txt, line 3: 'x'" + kNoNumber},
};

class HideList : public testing::TestWithParam<ListCase> {};

TEST_P(HideList, ParsesOrNamesTheLine) {
  const ListCase& row = GetParam();
  std::string error;
  const std::optional<Numbers> numbers = ParseHideList(row.text, "h.txt", error);
  EXPECT_EQ(numbers, row.numbers);
  EXPECT_EQ(error, row.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, HideList, testing::ValuesIn(kListCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(HideList, AFileThatCannotBeReadSaysWhy) {
  test::TempDir dir;
  std::string error;
  EXPECT_EQ(ReadHideList(dir.File("missing.txt"), error), std::nullopt);
  EXPECT_EQ(error, "cannot read the hide list " + dir.File("missing.txt") +
                       ": No such file or directory");
  EXPECT_EQ(ReadHideList(dir.Path().string(), error), std::nullopt);
  EXPECT_EQ(error, "cannot read the hide list " + dir.Path().string() + ": Is a directory");
  test::WriteFile(dir.File("h.txt"), "5\n# c\n3\n");
  EXPECT_EQ(ReadHideList(dir.File("h.txt"), error), (Numbers{3, 5}));
}

// A post of every field, the password and address among them.
std::string Line(const std::string& number, const std::string& parent, const std::string& tag) {
  return number + "<>" + parent + "<>f2" + tag + "<>subject" + tag + "<>mail" + tag + "@x<>url" +
         tag + "<>name" + tag + "<>#00" + tag + "<>body" + tag + "<br>more<>100000000" + tag +
         "<>pw" + tag + "<>ip" + tag + "<>a<>b<>c<>d<>";
}

struct HidingCase {
  const char* name;
  CodePageId codePage;
  std::string deleted;  // kDeletedPostText in that code page
};

void PrintTo(const HidingCase& row, std::ostream* os) { *os << row.name; }

const HidingCase kHidingCases[] = {
    {"Cp932", CodePageId::Cp932, test::Sjis("この発言は削除されました")},
    {"EucJp", CodePageId::EucJp, *CodePage::Get(CodePageId::EucJp).Encode(kDeletedPostText)},
    {"Utf8", CodePageId::Utf8, std::string(kDeletedPostText)},
};

class HidingPosts : public testing::TestWithParam<HidingCase> {};

// Posts 2 (twice) and 4 hidden among five, in the places their own lines sort to; 9 and -1 are
// in no post.
TEST_P(HidingPosts, LeavesOnlyNumbersParentsAndTimes) {
  const HidingCase& row = GetParam();
  LineList lines;
  for (const auto& [number, parent, tag] : std::vector<std::array<std::string, 3>>{
           {"4", "2", "4"}, {"1", "0", "1"}, {"2", "1", "2"}, {"3", "2", "3"}, {"2", "0", "5"}})
    lines.Add(Line(number, parent, tag));
  TLogRecord fields;
  TConvertOptions options;
  options.ConvertType = TConvertType::ctHtml;
  options.CodePage = row.codePage;
  options.HiddenPosts = Numbers{-1, 2, 4, 9};
  RecordingHost host;
  std::vector<PostLine> posts = NormalizeAndSort(lines, fields, options, host);

  const std::string& d = row.deleted;
  const std::vector<std::string> expected = {
      "00001<>00000<>" + Line("1", "0", "1").substr(6),
      "00002<>00000<><>" + d + "<><><><><>" + d + "<>1000000005<><><><><><><>",
      "00002<>00001<><>" + d + "<><><><><>" + d + "<>1000000002<><><><><><><>",
      "00003<>00002<>" + Line("3", "2", "3").substr(6),
      "00004<>00002<><>" + d + "<><><><><>" + d + "<>1000000004<><><><><><><>",
  };
  ASSERT_EQ(posts.size(), expected.size());
  const CodePage& page = CodePage::Get(row.codePage);
  for (std::size_t i = 0; i < posts.size(); ++i) {
    std::string text;
    AppendPostLineText(text, posts[i]);
    EXPECT_EQ(text, expected[i]) << i;
    // The writers read the fields where the line says they start, as a new split finds them.
    ASSERT_TRUE(posts[i].HasFieldStarts()) << i;
    ReadFields kept, split;
    ReadFieldsOf(posts[i], fields, page, SeparatorWalk::AtEveryPair, kept);
    PostLine unsplit = posts[i];
    unsplit.fieldStarts = {};
    ReadFieldsOf(unsplit, fields, page, SeparatorWalk::AtEveryPair, split);
    EXPECT_EQ(kept, split) << i;
  }
  EXPECT_EQ(host.Only("log:"),
            (std::vector<std::string>{"  発言 3 件を非表示にしました",
                                      "  非表示にする発言番号 -00001 はどの発言にもありません",
                                      "  非表示にする発言番号 00009 はどの発言にもありません"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, HidingPosts, testing::ValuesIn(kHidingCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(HidingPosts, NoListTouchesNothingAndLogsNothing) {
  LineList lines;
  lines.Add(Line("1", "0", "1"));
  TLogRecord fields;
  TConvertOptions options;
  options.ConvertType = TConvertType::ctMbox;
  RecordingHost host;
  std::vector<PostLine> posts = NormalizeAndSort(lines, fields, options, host);
  ASSERT_EQ(posts.size(), 1u);
  std::string text;
  AppendPostLineText(text, posts[0]);
  EXPECT_EQ(text, "00001<>00000<>" + Line("1", "0", "1").substr(6));
  EXPECT_TRUE(host.Only("log:").empty());
}

TEST(HidingPosts, AnEmptyListSaysNoneWasHidden) {
  LineList lines;
  lines.Add(Line("1", "0", "1"));
  TLogRecord fields;
  TConvertOptions options;
  options.ConvertType = TConvertType::ctMbox;
  options.HiddenPosts = Numbers{};
  RecordingHost host;
  NormalizeAndSort(lines, fields, options, host);
  EXPECT_EQ(host.Only("log:"), std::vector<std::string>{"  発言 0 件を非表示にしました"});
}

}  // namespace
}  // namespace quorvel
