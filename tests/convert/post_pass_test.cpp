#include "convert/post_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "convert/errors.h"
#include "convert/recording_host.h"
#include "security_log.h"
#include "convert/worked_examples.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::RecordingHost;
using test::Sjis;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

using test::Joined;

// A post line of 16 fields whose post and parent fields are given.
std::string Line(std::string_view number, std::string_view parent = "0",
                 std::string_view subject = "s") {
  return Joined({number, parent, "x", subject, "mail", "url", "Name", "y", "body", "1000000000",
                 "pw", "ip", "a", "b", "c", "d"});
}

LineList ListOf(const Lines& lines) {
  LineList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

Lines EntriesOf(const LineList& list) {
  return Lines(list.Entries().begin(), list.Entries().end());
}

struct NormalizeCase {
  const char* name;
  Lines input;
  Lines output;  // the normalised lines in sorted order
  Lines log;     // the numbering messages
};

const std::string kSixteenNoFinal =
    "1<>0<>x<>s<>mail<>url<>Name<>y<>body<>1000000000<>pw<>ip<>a<>b<>c<>d";
const std::string kFifteenNoFinal =
    "1<>0<>x<>s<>mail<>url<>Name<>y<>body<>1000000000<>pw<>ip<>a<>b<>c";

const NormalizeCase kNormalizeCases[] = {
    {"AllLinesInvalid",
     {"", "garbage", "<>", kFifteenNoFinal, Line("0"), Line("00000"), Line("-0"), Line("abc"),
      Line(""), Line("12 "), Line(Sjis("１２")), Line("\t1")},
     {},
     {}},
    {"SortedByNumber",
     {Line("3"), Line("1"), Line("2")},
     {Line("00001", "00000"), Line("00002", "00000"), Line("00003", "00000")},
     {}},
    {"DuplicateThenGap",
     {Line("5"), Line("2", "0", "b"), Line("1"), Line("2", "0", "a")},
     {Line("00001", "00000"), Line("00002", "00000", "a"), Line("00002", "00000", "b"),
      Line("00005", "00000")},
     {"  発言番号 00002 が重複しています", "  発言番号 00002 と 00005 の間が欠落しています"}},
    {"NumbersBeforeTheFirstAreNotReported",
     {Line("6"), Line("5")},
     {Line("00005", "00000"), Line("00006", "00000")},
     {}},
    {"SinglePost", {Line("42", "41")}, {Line("00042", "00041")}, {}},
    {"LeadingSpaces", {Line(" 12")}, {Line("00012", "00000")}, {}},
    {"HexadecimalNumbers",
     {Line("$C"), Line("0x0D", "$C")},
     {Line("00012", "00000"), Line("00013", "00012")},
     {}},
    {"NegativeNumber", {Line("-3", "-7")}, {Line("-00003", "-00007")}, {}},
    {"NonPostsAmongPostsDropped",
     {Line("0"), Line("2"), "", Line("abc"), "not a post", Line(""), Line("1")},
     {Line("00001", "00000"), Line("00002", "00000")},
     {}},
    {"ParentNumbers",
     {Line("1", ""), Line("2", "0"), Line("3", "abc"), Line("4", "7"), Line("5", " 8"),
      Line("6", "$10"), Line("7", "123456")},
     {Line("00001", "00000"), Line("00002", "00000"), Line("00003", "00000"),
      Line("00004", "00007"), Line("00005", "00008"), Line("00006", "00016"),
      Line("00007", "123456")},
     {}},
    {"TwentyFieldsCutToSixteen", {Line("1") + "e16<>e17<>e18<>e19"}, {Line("00001", "00000")}, {}},
    {"TwentyFieldsWithFinalSeparator",
     {Line("1") + "e16<>e17<>e18<>e19<>"},
     {Line("00001", "00000")},
     {}},
    {"FinalSeparatorAdded", {kSixteenNoFinal}, {Line("00001", "00000")}, {}},
    {"FifteenFieldsAndFinalSeparator",
     {kFifteenNoFinal + "<>"},
     {"00001<>00000<>x<>s<>mail<>url<>Name<>y<>body<>1000000000<>pw<>ip<>a<>b<>c<><>"},
     {}},
    {"SameNumberOrderedByParent",
     {Line("3", "2"), Line("3", "1")},
     {Line("00003", "00001"), Line("00003", "00002")},
     {"  発言番号 00003 が重複しています"}},
    {"SixDigitNumbersSortAsText",
     {Line("10001"), Line("100000"), Line("10000")},
     {Line("10000", "00000"), Line("100000", "00000"), Line("10001", "00000")},
     {"  発言番号 10000 と 100000 の間が欠落しています"}},
    {"ShiftJisFieldsKeptByteForByte",
     {Joined({"2", "1", Sjis("表示"), Sjis("ソフトの件名"), "", "", Sjis("花子"), "",
              Sjis("本文＜＞"), "1000000000", "", "", "", "", "", ""})},
     {Joined({"00002", "00001", Sjis("表示"), Sjis("ソフトの件名"), "", "", Sjis("花子"), "",
              Sjis("本文＜＞"), "1000000000", "", "", "", "", "", ""})},
     {}},
};

void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.name; }

class OrderingNormalize : public ::testing::TestWithParam<std::tuple<NormalizeCase, const char*>> {
};

TEST_P(OrderingNormalize, NormalisedSortedAndChecked) {
  const auto& [c, locale] = GetParam();
  LineList lines = ListOf(c.input);
  TLogRecord fields;
  TConvertOptions options;  // no type: the normalised lines stay as they are
  options.CollationLocale = locale;
  RecordingHost host;

  ConvertPosts(lines, fields, options, host);

  EXPECT_EQ(EntriesOf(lines), c.output);
  EXPECT_EQ(host.Only("log:"), c.log);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderingNormalize,
                         ::testing::Combine(::testing::ValuesIn(kNormalizeCases),
                                            ::testing::Values("", "ja_JP")),
                         [](const auto& param_info) {
                           std::string locale = std::get<1>(param_info.param);
                           return std::string(std::get<0>(param_info.param).name) + "_" +
                                  (locale.empty() ? "root" : locale);
                         });

TEST(OrderingTest, NormalizeLinesKeepsFileOrder) {
  LineList lines = ListOf({Line("3"), "junk", Line("1", "2") + "extra", Line("2")});
  TLogRecord fields;
  RecordingHost host;

  NormalizeLines(lines, fields, CodePage::Cp932(), host);

  EXPECT_EQ(EntriesOf(lines),
            (Lines{Line("00003", "00000"), Line("00001", "00002"), Line("00002", "00000")}));
  EXPECT_EQ(host.Events(), (Lines{"status:3", "status:2", "status:1", "status:0"}));
}

// Lines 1 to 50: the even posts have a lead byte before the separator after their subject, which
// the board's walk takes into a character (the address becomes part of the subject); line 51
// is no post, although it has such a separator.
LineList LinesWithLeadBytesBeforeSeparators() {
  Lines lines;
  for (int n = 1; n <= 50; ++n)
    lines.push_back(Line(std::to_string(n), "0", n % 2 == 0 ? "s\x81" : "s"));
  lines.push_back("junk\x81<>more");
  return ListOf(lines);
}

TEST(OrderingTest, PostsWhoseFieldsMovedAreNamedInLineOrderBeforeTheSort) {
  LineList lines = LinesWithLeadBytesBeforeSeparators();
  TLogRecord fields;
  TConvertOptions options;  // the sorted log keeps the board's walk, as mail and nifty do
  options.WorkerThreads = 4;
  RecordingHost host;

  // The fields as the walk found them: the password stands where the post time should.
  try {
    ConvertPosts(lines, fields, options, host);
    ADD_FAILURE() << "no error";
  } catch (const IntegerConvertError& error) {
    EXPECT_EQ(error.Message(), "'pw' は整数ではありません");
  }

  Lines expected;
  for (int line = 2; line <= 40; line += 2)
    expected.push_back("log:" + test::SeparatorInACharacter(line));
  expected.push_back("log:" + test::MoreLinesToLookAt(5));
  // After the status line has counted down, before the sort.
  const Lines& events = host.Events();
  const auto first = std::find(events.begin(), events.end(), expected.front());
  ASSERT_NE(first, events.end());
  EXPECT_EQ(*(first - 1), "status:0");
  EXPECT_EQ(Lines(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
  EXPECT_EQ(first[static_cast<std::ptrdiff_t>(expected.size())], "status:ソートしています...");
}

TEST(OrderingTest, AtEveryPairNoFieldMovesAndNothingIsNamed) {
  LineList lines = LinesWithLeadBytesBeforeSeparators();
  TLogRecord fields;
  RecordingHost host;

  const std::vector<PostLine> posts =
      NormalizePosts(lines, fields, CodePage::Cp932(), host, 4, SeparatorWalk::AtEveryPair);

  EXPECT_EQ(host.Only("log:"), Lines{});
  ASSERT_EQ(posts.size(), 50u);
  for (const PostLine& post : posts) {
    SCOPED_TRACE(post.number);
    EXPECT_EQ(post.Field(field::Subject), post.number % 2 == 0 ? "s\x81" : "s");
    EXPECT_EQ(post.Field(field::EMail), "mail");
    EXPECT_EQ(post.Field(field::PostTime), "1000000000");
  }
}

TEST(OrderingTest, NewFilesCutAtEveryPair) {
  TConvertOptions options;
  for (auto [type, walk] : {std::pair{TConvertType::ctMbox, SeparatorWalk::AtEveryPair},
                            std::pair{TConvertType::ctHtml, SeparatorWalk::AtEveryPair},
                            std::pair{TConvertType::ctMail, SeparatorWalk::ByCharacters},
                            std::pair{TConvertType::ctNifty, SeparatorWalk::ByCharacters},
                            std::pair{TConvertType::ctRemoveSecurity, SeparatorWalk::ByCharacters}}) {
    options.ConvertType = type;
    EXPECT_EQ(SeparatorWalkOf(options), walk) << static_cast<int>(type);
  }
  options.ConvertType.reset();
  EXPECT_EQ(SeparatorWalkOf(options), SeparatorWalk::ByCharacters);
}

TEST(OrderingTest, LinesDifferingOnlyInCaseAreBothKept) {
  LineList lines = ListOf({Line("1", "0", "Hello"), Line("1", "0", "HELLO")});
  TLogRecord fields;
  TConvertOptions options;
  RecordingHost host;

  ConvertPosts(lines, fields, options, host);

  // Their order is not defined.
  Lines written = EntriesOf(lines);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (Lines{Line("00001", "00000", "HELLO"), Line("00001", "00000", "Hello")}));
  EXPECT_EQ(host.Only("log:"), Lines{"  発言番号 00001 が重複しています"});
}

TEST(OrderingTest, StatusCountsDownThenSortsThenCountsUp) {
  LineList lines = ListOf({Line("2"), "junk", Line("3"), Line("1")});
  TLogRecord fields;
  TConvertOptions options;
  RecordingHost host;

  ConvertPosts(lines, fields, options, host);

  // The normalising pass counts every line, the writing pass the posts that are left.
  EXPECT_EQ(host.Events(),
            (Lines{"status:3", "status:2", "status:1", "status:0", "status:ソートしています...",
                   "status:0", "status:1", "status:2"}));
}

// Numbers past 99999, each post with its number as its subject: the text types keep the order
// of the five-digit texts, in which 100000 comes between 10000 and 10001, and check the numbering
// in it; mbox orders by value, so that no gap is seen where there is none.
struct NumberOrderCase {
  const char* name;
  std::optional<TConvertType> type;
  std::vector<std::string> order;  // the subjects, block by block
  Lines log;
};

void PrintTo(const NumberOrderCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kByText = {"s10000", "s100000", "s100001", "s100002",
                                          "s10001", "s99998",  "s99999"};
const std::vector<std::string> kByValue = {"s10000", "s10001",  "s99998", "s99999",
                                           "s100000", "s100001", "s100002"};
const Lines kTextGaps = {"  発言番号 10000 と 100000 の間が欠落しています",
                         "  発言番号 10001 と 99998 の間が欠落しています"};

const NumberOrderCase kNumberOrderCases[] = {
    {"Sorted", std::nullopt, kByText, kTextGaps},
    {"Mail", TConvertType::ctMail, kByText, kTextGaps},
    {"MeetingRoom", TConvertType::ctNifty, kByText, kTextGaps},
    {"Mbox", TConvertType::ctMbox, kByValue, {"  発言番号 10001 と 99998 の間が欠落しています"}},
};

class OrderingNumbersPastFiveDigits : public ::testing::TestWithParam<NumberOrderCase> {};

TEST_P(OrderingNumbersPastFiveDigits, FollowTheType) {
  Lines input;
  for (const char* number : {"100001", "99999", "10001", "100002", "10000", "99998", "100000"})
    input.push_back(Line(number, "0", "s"s + number));
  LineList lines = ListOf(input);
  TLogRecord fields;
  TConvertOptions options;
  options.ConvertType = GetParam().type;
  options.ForumID = "NIF00123";
  RecordingHost host;

  ConvertPosts(lines, fields, options, host);

  std::vector<std::string> order;
  const std::regex subject("(^|[^A-Za-z0-9])(s[0-9]{5,6})([^0-9]|$)");
  for (std::string_view entry : lines.Entries()) {
    std::match_results<std::string_view::const_iterator> found;
    ASSERT_TRUE(std::regex_search(entry.begin(), entry.end(), found, subject)) << entry;
    order.push_back(found[2].str());
  }
  EXPECT_EQ(order, GetParam().order);
  EXPECT_EQ(host.Only("log:"), GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(Types, OrderingNumbersPastFiveDigits, ::testing::ValuesIn(kNumberOrderCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class OrderingOutput : public ::testing::Test {
 protected:
  // The file that saving the converted list writes.
  std::string Convert(const Lines& input, const TConvertOptions& options) {
    LineList lines = ListOf(input);
    TLogRecord fields;
    ConvertPosts(lines, fields, options, host_);
    test::TempDir dir;
    SaveLines(lines, dir.File("out.txt"));
    return test::ReadFile(dir.File("out.txt"));
  }

  static TConvertOptions OptionsOf(TConvertType type) {
    TConvertOptions options;
    options.ConvertType = type;
    options.ForumID = "NIF00123";
    options.TimeZoneBias = test::kJapanBias;
    return options;
  }

  // The two posts of the worked example, the reply first, with a line that is no post.
  static Lines TwoPosts(std::string_view replyBody) {
    return {Joined({"2", "1", "", "Re: Hello", "", "", "Hanako", "", replyBody, "1000003600", "pw",
                    "ip", "", "", "", ""}),
            "# not a post",
            Joined({"1", "", "", "Hello", "", "", "Taro", "", "Hi<br>all", "1000000000", "pw", "ip",
                    "", "", "", ""})};
  }

  RecordingHost host_;

};

TEST_F(OrderingOutput, MailFileOfTwoPostsIsByteExact) {
  EXPECT_EQ(Convert(TwoPosts("Welcome &amp; thanks"), OptionsOf(TConvertType::ctMail)),
            test::kMailExampleFile);
  EXPECT_EQ(host_.Only("log:"), Lines{});
}

TEST_F(OrderingOutput, MeetingRoomFileOfTwoPostsIsByteExact) {
  EXPECT_EQ(Convert(TwoPosts("Welcome"), OptionsOf(TConvertType::ctNifty)),
            test::kMeetingRoomExampleFile);
}

TEST_F(OrderingOutput, PostsOfAnyLengthGiveTheSameBlocks) {
  // A line of more than 64 KB is read by another way than a short one; both give the block.
  for (std::size_t length : {10u, 65000u, 70000u, 200000u}) {
    SCOPED_TRACE(length);
    const std::string body(length, 'b');
    const Lines input = {Joined({"1", "0", "", "S", "m@x", "u.x", "Taro", "", body + "&amp;<br>end",
                                 "1000000000", "pw", "ip", "", "", "", ""})};
    TConvertOptions options = OptionsOf(TConvertType::ctMail);
    options.AddURL = true;
    EXPECT_EQ(Convert(input, options),
              "From: Taro\r\nSubject: S\r\nDate: 2001/09/09 10:46:40\r\nMessage-ID: <00001>\r\n"
              "E-Mail: m@x\r\nURL: http://u.x\r\n\r\n" + body + "&\r\nend\r\n\r\n.\r\n");
  }
}

struct ReferenceCase {
  const char* name;
  const char* parent;      // field 1 as the log holds it
  const char* references;  // the header line it gives, with its line break
};

const ReferenceCase kReferenceCases[] = {
    {"Empty", "", ""},
    {"Zero", "0", ""},
    {"ZeroInFiveDigits", "00000", ""},
    {"NotAnInteger", "abc", ""},
    {"Seven", "7", "References: <00007>\r\n"},
    {"SixDigits", "123456", "References: <123456>\r\n"},
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class OrderingReferences : public OrderingOutput,
                           public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(OrderingReferences, ParentGivesReferencesLineUnlessZero) {
  EXPECT_EQ(Convert({Line("4", GetParam().parent)}, OptionsOf(TConvertType::ctMail)),
            std::string("From: Name\r\n"
                        "Subject: s\r\n"
                        "Date: 2001/09/09 10:46:40\r\n"
                        "Message-ID: <00004>\r\n") +
                GetParam().references +
                "\r\n"
                "body\r\n"
                "\r\n"
                ".\r\n");
}

INSTANTIATE_TEST_SUITE_P(Parents, OrderingReferences, ::testing::ValuesIn(kReferenceCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(OrderingOutput, PostTimeNoIntegerStopsAtThatLine) {
  LineList lines =
      ListOf({Line("3"),
              Joined({"2", "0", "x", "s", "", "", "Name", "y", "body", "", "", "", "", "", "", ""}),
              Line("1")});
  TLogRecord fields;
  try {
    ConvertPosts(lines, fields, OptionsOf(TConvertType::ctMail), host_);
    ADD_FAILURE() << "no error";
  } catch (const IntegerConvertError& error) {
    EXPECT_STREQ(error.what(), "'' は整数ではありません");
  }
  EXPECT_EQ(EntriesOf(lines), (Lines{"From: Name\r\n"
                                     "Subject: s\r\n"
                                     "Date: 2001/09/09 10:46:40\r\n"
                                     "Message-ID: <00001>\r\n"
                                     "\r\n"
                                     "body\r\n"
                                     "\r\n"
                                     ".",
                                     Joined({"00002", "00000", "x", "s", "", "", "Name", "y",
                                             "body", "", "", "", "", "", "", ""}),
                                     Line("00003", "00000")}));
}

}  // namespace
}  // namespace quorvel
