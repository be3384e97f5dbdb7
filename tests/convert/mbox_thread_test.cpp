// Message-IDs and threads: the domain of a board's IDs, and the ancestors a reply's References
// name.
#include "convert/mbox/mbox_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "convert/integer_text.h"
#include "convert/line_list.h"
#include "platform/code_page.h"
#include "test_support.h"

namespace quorvel {
namespace {

struct DomainCase {
  const char* name;
  std::string_view path;
  std::string_view readable;  // the domain's first label
};

const DomainCase kDomainCases[] = {
    {"FileName", "board.log", "board-log"},
    {"FolderLeftOut", "/var/logs/board.log", "board-log"},
    {"RelativeFolder", "../board.log", "board-log"},
    {"OtherCharactersLeftOut", "my board (2).log", "myboard2-log"},
    {"JapaneseNameOnly", "掲示板.txt", "-txt"},
    {"NothingReadable", "掲示板", "log"},
    {"LongNameCut", "abcdefghijklmnopqrstuvwxyz0123456789.log", "abcdefghijklmnopqrstuvwxyz012345"},
};

class MessageIdDomains : public ::testing::TestWithParam<DomainCase> {};

TEST_P(MessageIdDomains, ReadablePartHashAndReservedDomain) {
  const std::string domain = MessageIdDomainOf(GetParam().path, "1<>x<>");
  EXPECT_EQ(domain.substr(0, domain.find('.')), GetParam().readable);
  EXPECT_TRUE(domain.ends_with(".invalid")) << domain;
  EXPECT_EQ(domain.size(), GetParam().readable.size() + 1 + 16 + 8) << domain;
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageIdDomains, ::testing::ValuesIn(kDomainCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The first post of a board: what keeps two boards apart when their logs have one name.
std::string FirstPostMark(std::string_view log) {
  LineList lines = test::LinesOf(log);
  return BoardMarkOf(lines.Entries(), CodePage::Cp932());
}

TEST(MessageIdDomain, TheNameAndTheFirstPostTellBoardsApart) {
  const std::string first = test::Joined({"00001", "00000", "", "Hello", "a@example.jp", "", "Taro",
                                          "", "Hi", "1000000000", "pw", "ip", "", "", "", ""});
  const std::string other = test::Joined({"00001", "00000", "", "Hello", "a@example.jp", "", "Taro",
                                          "", "Hi", "1000000001", "pw", "ip", "", "", "", ""});
  const std::string later = test::Joined({"00002", "00001", "", "Re", "", "", "Hanako", "", "Yo",
                                          "1000000060", "", "", "", "", "", ""});
  // The same first post without its password and address, as security removal leaves it.
  const std::string removed = test::Joined({"00001", "00000", "", "Hello", "a@example.jp", "",
                                            "Taro", "", "Hi", "1000000000", "", "", "", "", "", ""});
  const std::string mark = FirstPostMark(first + "\r\n");
  EXPECT_EQ(mark, "00001<>Hello<>Taro<>1000000000<>");
  // Two boards whose logs have the same name.
  EXPECT_NE(MessageIdDomainOf("a/board.log", mark),
            MessageIdDomainOf("b/board.log", FirstPostMark(other + "\r\n")));
  // The same log again, a longer copy of it, and one without its security information.
  EXPECT_EQ(MessageIdDomainOf("a/board.log", mark), MessageIdDomainOf("b/board.log", mark));
  EXPECT_EQ(FirstPostMark(first + "\r\n" + later + "\r\n"), mark);
  EXPECT_EQ(FirstPostMark(removed + "\r\n"), mark);
  EXPECT_EQ(FirstPostMark(""), "");
  // A lead byte before the separator after the subject takes nothing of the address into the
  // mark: the post without its address and password has the same one.
  const std::string leadByte = test::Joined({"00001", "00000", "", "Hello\x81", "a@example.jp",
                                             "", "Taro", "", "Hi", "1000000000", "pw", "ip", "",
                                             "", "", ""});
  const std::string leadByteRemoved =
      test::Joined({"00001", "00000", "", "Hello\x81", "", "", "Taro", "", "Hi", "1000000000",
                    "", "", "", "", "", ""});
  EXPECT_EQ(FirstPostMark(leadByte + "\r\n"), "00001<>Hello\x81<>Taro<>1000000000<>");
  EXPECT_EQ(FirstPostMark(leadByteRemoved + "\r\n"), FirstPostMark(leadByte + "\r\n"));
  // Names that read the same still differ by their hash.
  EXPECT_NE(MessageIdDomainOf("board.log", mark), MessageIdDomainOf("board-log", mark));
  EXPECT_NE(MessageIdDomainOf("\x8C\x66.log", mark), MessageIdDomainOf("\x8E\xA6.log", mark));
  // A name and a mark never run into another pair's.
  EXPECT_NE(MessageIdDomainOf("ab", "c"), MessageIdDomainOf("a", "bc"));
}

struct ThreadCase {
  const char* name;
  std::vector<std::string> lines;      // "NUMBER<>PARENT<>": the first fields of normalised lines
  std::size_t line;                    // the post asked about
  std::vector<std::int32_t> expected;  // root first
};

std::vector<std::string> Chain(int from, int to) {
  std::vector<std::string> lines;
  for (int n = from; n <= to; ++n) {
    char line[32];
    std::snprintf(line, sizeof line, "%.5d<>%.5d<>", n, n == from ? 0 : n - 1);
    lines.emplace_back(line);
  }
  return lines;
}

const ThreadCase kThreadCases[] = {
    {"NoParent", {"00001<>00000<>"}, 0, {}},
    {"ParentOnly", {"00001<>00000<>", "00002<>00001<>"}, 1, {1}},
    {"GrandparentFirst", {"00001<>00000<>", "00002<>00001<>", "00003<>00002<>"}, 2, {1, 2}},
    {"ReplyBeforeItsParentInTheFile", {"10000<>00000<>", "100000<>10001<>", "10001<>10000<>"}, 1,
     {10000, 10001}},
    {"MissingParentEndsTheChain", {"00003<>00002<>", "00004<>00003<>"}, 1, {2, 3}},
    {"ParentOfARepeatedNumberIsTheFirstPosts",
     {"00001<>00000<>", "00005<>00000<>", "00005<>00001<>", "00006<>00005<>"}, 3, {5}},
    {"SecondPostOfANumberHasItsOwnParent",
     {"00001<>00000<>", "00005<>00000<>", "00005<>00001<>"}, 2, {1}},
    {"OwnNumberAsParent", {"00001<>00001<>"}, 0, {}},
    {"NegativeAndSparseNumbers", {"-00003<>00000<>", "1000000<>-00003<>", "00002<>1000000<>"}, 2,
     {-3, 1000000}},
    {"CircleStopsBeforeThePostItself", {"00001<>00003<>", "00002<>00001<>", "00003<>00002<>"}, 2,
     {1, 2}},
    {"TenAncestorsWhole", Chain(1, 11), 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"LongerChainKeepsTheRootAndTheNearest", Chain(1, 30), 29,
     {1, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
    {"LongCircleNeverNamesThePost",
     [] {
       std::vector<std::string> lines = Chain(1, 30);
       lines[0] = "00001<>00030<>";
       return lines;
     }(),
     29,
     {1, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
};

class Threads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(Threads, AncestorsRootFirst) {
  const ThreadCase& c = GetParam();
  std::vector<std::string_view> lines(c.lines.begin(), c.lines.end());
  const ThreadIndex index(lines);
  std::vector<std::int32_t> ancestors = {-1};
  index.AncestorsOf(c.line, ancestors);
  EXPECT_EQ(ancestors, c.expected);
}

// The index the mbox pass builds from the numbers the normalising pass read names the same
// posts.
TEST_P(Threads, FromThePostsNumbersTheSame) {
  const ThreadCase& c = GetParam();
  std::vector<PostLine> posts;
  for (const std::string& line : c.lines) {
    const std::size_t separator = line.find("<>");
    PostLine post;
    post.number = *ParseIntegerText(line.substr(0, separator));
    post.parent = *ParseIntegerText(line.substr(separator + 2, line.rfind("<>") - separator - 2));
    posts.push_back(post);
  }
  const ThreadIndex index(posts);
  std::vector<std::int32_t> ancestors = {-1};
  index.AncestorsOf(c.line, ancestors);
  EXPECT_EQ(ancestors, c.expected);
  for (std::size_t line = 0; line < posts.size(); ++line) {
    SCOPED_TRACE(line);
    std::vector<std::int32_t> fromLines;
    std::vector<std::string_view> lines(c.lines.begin(), c.lines.end());
    ThreadIndex(lines).AncestorsOf(line, fromLines);
    index.AncestorsOf(line, ancestors);
    EXPECT_EQ(ancestors, fromLines);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Threads, ::testing::ValuesIn(kThreadCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A chain as deep as the log costs no more than a short one: each post's root is found once.
TEST(ThreadIndexTest, DeepChainGivesTheRootAndTheNearest) {
  const std::vector<std::string> chain = Chain(1, 60000);
  std::vector<std::string_view> lines(chain.begin(), chain.end());
  const ThreadIndex index(lines);
  std::vector<std::int32_t> ancestors;
  for (std::size_t n = 2; n <= chain.size(); ++n) {
    index.AncestorsOf(n - 1, ancestors);
    ASSERT_EQ(ancestors.front(), 1);
    ASSERT_EQ(ancestors.back(), static_cast<std::int32_t>(n - 1));
    ASSERT_EQ(ancestors.size(), std::min<std::size_t>(n - 1, kMaxReferences));
  }
}

}  // namespace
}  // namespace quorvel
