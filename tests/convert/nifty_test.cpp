#include "convert/nifty.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/date_time.h"
#include "convert/format_text.h"
#include "convert/integer_text.h"
#include "convert/worked_examples.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::EucJp;
using test::Sjis;

// Repeats whole characters, not bytes: nine times a three-byte UTF-8 kana is 27 bytes, which Sjis
// then turns into 18. A count of zero gives an empty string.
std::string Repeat(std::string_view unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

// The result is a view into the block, so the block must outlive it; a temporary block passed
// inside one EXPECT_EQ lives until the comparison is done. Without a CR LF, find gives npos and
// the whole text comes back.
std::string_view HeadingOf(std::string_view block) { return block.substr(0, block.find("\r\n")); }

// The worked examples' times are Japan's.
constexpr TDateTime kJapanTime = TimeBaseForBias(test::kJapanBias);

class NiftyBlock : public ::testing::Test {
 protected:
  // Post 00012 by Taro at 01/09/09 10:46, no parent, no addresses.
  static TPostEntry BasePost() {
    TPostEntry post;
    post.Number = "00012";
    post.Name = "Taro";
    post.Subject = "Hello";
    post.Body = "Hi";
    post.PostTime = time_tToDateTime(1000000000, kJapanTime);
    return post;
  }

  // Total stays empty here, which makes the heading repeat the post's own number. The many
  // expected headings that begin with 00012/00012 depend on that.
  static NiftyOptions BaseOptions() {
    NiftyOptions options;
    options.ForumID = "NIF00123";
    return options;
  }
};

TEST_F(NiftyBlock, TwoPostFileIsByteExact) {
  const TPostEntry first = test::ExampleFirstPost();
  const TPostEntry second = test::ExampleReply("Welcome");
  NiftyOptions options = BaseOptions();
  // Saving writes every block followed by CR LF.
  std::string file =
      WriteNiftyBlock(first, options) + "\r\n" + WriteNiftyBlock(second, options) + "\r\n";
  EXPECT_EQ(file, test::kMeetingRoomExampleFile);

  options.Total = "150";
  EXPECT_EQ(HeadingOf(WriteNiftyBlock(first, options)),
            "00001/00150 NIF00123  Taro             Hello");
}

// Only an empty total falls back to the post's number. Any other text is read as an integer, and
// text that is none, blanks included, counts as 0. The five places are digits without the sign, so
// -5 gives -00005, and they are a minimum, so 123456 is not cut.
TEST_F(NiftyBlock, TotalInHeading) {
  struct Case {
    std::string_view total;
    std::string_view heading;
  };
  const Case cases[] = {
      {"", "00012/00012 NIF00123  Taro             Hello"},
      {"abc", "00012/00000 NIF00123  Taro             Hello"},
      {"   ", "00012/00000 NIF00123  Taro             Hello"},
      {" 7", "00012/00007 NIF00123  Taro             Hello"},
      {"-5", "00012/-00005 NIF00123  Taro             Hello"},
      {"123456", "00012/123456 NIF00123  Taro             Hello"},
      {"150", "00012/00150 NIF00123  Taro             Hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Total \"") + std::string(c.total) + "\"");
    NiftyOptions options = BaseOptions();
    options.Total = c.total;
    EXPECT_EQ(HeadingOf(WriteNiftyBlock(BasePost(), options)), c.heading);
  }
}

// The forum ID is filled to 8 bytes and the name to 16, but neither width shortens anything.
// Cutting is a separate step that AdjustTitle turns on: the name to at most 16 bytes and the
// subject to at most 40, without splitting a character.
TEST_F(NiftyBlock, NamesAndForumIdsInHeading) {
  struct Case {
    const char* what;
    std::string_view forumID;
    std::string name;
    std::string subject;
    bool adjustTitle;
    const CodePage* page;
    std::string heading;
  };
  const CodePage* cp932 = &CodePage::Cp932();
  const CodePage* utf8 = &CodePage::Get(CodePageId::Utf8);
  // These two sit exactly on the limits and must survive whole; the case after them adds one
  // letter to each, and both added letters must go.
  const std::string name16 = "ABCDEFGHIJKLMNOP";
  const std::string subject40 = "0123456789012345678901234567890123456789";
  // In the mixed case the name is 1 + 9 * 2 = 19 bytes. Seven double-byte characters make 15 bytes
  // and an eighth would make 17, so 15 are kept and one space fills the column; with the
  // separating space that gives two spaces before the subject. The empty forum ID leaves 1 + 8 + 2
  // = 11 spaces in a row.
  const std::vector<Case> cases = {
      {"empty forum ID: eight spaces", "", "Taro", "Hello", false, cp932,
       "00012/00012           Taro             Hello"},
      {"10-byte forum ID written whole", "NIF0012345", "Taro", "Hello", false, cp932,
       "00012/00012 NIF0012345  Taro             Hello"},
      {"9 double-byte characters cut to 16 bytes", "NIF00123", Sjis(Repeat("メ", 9)), "Hello", true,
       cp932, "00012/00012 NIF00123  " + Sjis(Repeat("メ", 8)) + " Hello"},
      {"letter and 9 double-byte characters cut to 15 bytes and filled", "NIF00123",
       "A" + Sjis(Repeat("漢", 9)), "Hello", true, cp932,
       "00012/00012 NIF00123  A" + Sjis(Repeat("漢", 7)) + "  Hello"},
      {"letter and 20 double-byte characters of subject cut to 39 bytes", "NIF00123", "Taro",
       "A" + Sjis(Repeat("字", 20)), true, cp932,
       "00012/00012 NIF00123  Taro             A" + Sjis(Repeat("字", 19))},
      {"20 ASCII letters cut to 16", "NIF00123", "ABCDEFGHIJKLMNOPQRST", "Hello", true, cp932,
       "00012/00012 NIF00123  ABCDEFGHIJKLMNOP Hello"},
      {"16-byte name and 40-byte subject kept", "NIF00123", name16, subject40, true, cp932,
       "00012/00012 NIF00123  " + name16 + " " + subject40},
      {"17-byte name loses its last byte", "NIF00123", name16 + "Q", subject40 + "X", true, cp932,
       "00012/00012 NIF00123  " + name16 + " " + subject40},
      {"20-byte name whole without AdjustTitle", "NIF00123", "ABCDEFGHIJKLMNOPQRST", "Hello", false,
       cp932, "00012/00012 NIF00123  ABCDEFGHIJKLMNOPQRST Hello"},
      {"cuts follow the log's code page", "NIF00123", "A" + Repeat("メ", 6), "Hello", true, utf8,
       "00012/00012 NIF00123  A" + Repeat("メ", 5) + " Hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPostEntry post = BasePost();
    post.Name = c.name;
    post.Subject = c.subject;
    NiftyOptions options = BaseOptions();
    options.ForumID = c.forumID;
    options.AdjustTitle = c.adjustTitle;
    // The page decides where characters end. In UTF-8 the name "A" and six kana is 1 + 6 * 3 = 19
    // bytes, and the cut keeps five kana, exactly 16 bytes.
    options.Page = c.page;
    EXPECT_EQ(HeadingOf(WriteNiftyBlock(post, options)), c.heading);
  }
}

// The heading is appended directly; it must match the two patterns byte for byte.
TEST_F(NiftyBlock, HeadingMatchesItsPatterns) {
  struct Case {
    std::string_view number;
    std::string_view total;
    std::string_view forumID;
    std::string name;
    std::string subject;
  };
  // These stay clear of cutting, as the patterns alone only widen: the 20-byte name has to come
  // out whole. Empty names and subjects, a six-digit number and double-byte text check that the
  // direct appending fills by bytes as the pattern does.
  const std::vector<Case> cases = {
      {"00012", "", "NIF00123", "Taro", "Hello"},
      {"00012", "150", "NIF00123", "Taro", "Hello"},
      {"00012", "", "NIF0012345", "Taro", "Hello"},
      {"00012", "abc", "", "Taro", "Hello"},
      {"00012", "", "", "ABCDEFGHIJKLMNOPQRST", "Hello"},
      {"00012", "-5", "NIF00123", "ABCDEFGHIJKLMNOP", "Re: Hello"},
      {"123456", "123456", "NIF00123", Sjis("太郎"), ""},
      {"123456", "", "ID", "", Sjis("表")},
      {"00001", " 7", "NIF00123", "Hanako", "Re: Hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.number) + " / \"" + std::string(c.total) + "\" / \"" +
                 std::string(c.forumID) + "\" / " + c.name);
    TPostEntry post = BasePost();
    post.Number = c.number;
    post.Name = c.name;
    post.Subject = c.subject;
    NiftyOptions options = BaseOptions();
    options.ForumID = c.forumID;
    options.Total = c.total;
    // Without a total the number's text goes in twice as a string, so it is not read as an integer
    // at all. With one, the second place is an integer with at least five digits, and TextToIntDef
    // supplies 0 for text such as "abc".
    std::string expected =
        c.total.empty()
            ? FormatText("%s/%s %-8s  %-16s %s",
                         {c.number, c.number, c.forumID, std::string_view(c.name),
                          std::string_view(c.subject)})
            : FormatText("%s/%.5d %-8s  %-16s %s",
                         {c.number, TextToIntDef(c.total, 0), c.forumID, std::string_view(c.name),
                          std::string_view(c.subject)});
    EXPECT_EQ(HeadingOf(WriteNiftyBlock(post, options)), expected);
  }
}

// After the date line come an empty line, the body, a line break and another empty line, then the
// closing mark. Line breaks inside the body add to these: a body ending in CR LF gives two empty
// lines before the mark, and an empty body leaves three.
TEST_F(NiftyBlock, BlockLines) {
  const std::string head =
      "00012/00012 NIF00123  Taro             Hello\r\n( 1)   01/09/09 10:46";
  struct Case {
    const char* what;
    std::string_view number;
    std::string_view parent;
    std::string body;
    std::string_view email;
    std::string_view url;
    bool addURL;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no parent: the date line ends after the minute", "00012", "", "Hi", "", "", false,
       head + "\r\n\r\nHi\r\n\r\n \b"},
      {"parent gives the comment mark", "00012", "00007", "Hi", "", "", false,
       head + "  00007" + Sjis("へのコメント") + "\r\n\r\nHi\r\n\r\n \b"},
      {"AddURL, both addresses empty: nothing added", "00012", "", "Hi", "", "", true,
       head + "\r\n\r\nHi\r\n\r\n \b"},
      {"AddURL, only EMail", "00012", "", "Hi", "taro@example.jp", "", true,
       head + "\r\n\r\nHi\r\n\r\n\r\n  E-Mail: taro@example.jp\r\n\r\n \b"},
      {"AddURL, only URL", "00012", "", "Hi", "", "example.jp/", true,
       head + "\r\n\r\nHi\r\n\r\n\r\n  URL: http://example.jp/\r\n\r\n \b"},
      {"AddURL, both addresses", "00012", "", "Hi", "taro@example.jp", "example.jp/", true,
       head + "\r\n\r\nHi\r\n\r\n\r\n  E-Mail: taro@example.jp\r\n  URL: http://example.jp/\r\n"
              "\r\n \b"},
      {"AddURL cleared: addresses ignored", "00012", "", "Hi", "taro@example.jp", "example.jp/",
       false, head + "\r\n\r\nHi\r\n\r\n \b"},
      {"URL already with scheme still gets the prefix", "00012", "", "Hi", "",
       "http://example.jp/", true,
       head + "\r\n\r\nHi\r\n\r\n\r\n  URL: http://http://example.jp/\r\n\r\n \b"},
      {"empty body", "00012", "", "", "", "", false, head + "\r\n\r\n\r\n\r\n \b"},
      {"body ending with a line break", "00012", "", "Hi\r\n", "", "", false,
       head + "\r\n\r\nHi\r\n\r\n\r\n \b"},
      {"a body line of a single full stop is kept", "00012", "", "Hi\r\n.", "", "", false,
       head + "\r\n\r\nHi\r\n.\r\n\r\n \b"},
      {"number above 99999", "123456", "", "Hi", "", "", false,
       "123456/123456 NIF00123  Taro             Hello\r\n( 1)   01/09/09 10:46\r\n\r\nHi\r\n"
       "\r\n \b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPostEntry post = BasePost();
    post.Number = c.number;
    post.Parent = c.parent;
    post.Body = c.body;
    post.EMail = c.email;
    post.URL = c.url;
    NiftyOptions options = BaseOptions();
    options.AddURL = c.addURL;
    std::string block = WriteNiftyBlock(post, options);
    EXPECT_EQ(block, c.expected);
    EXPECT_TRUE(block.ends_with(" \b")) << "every block closes with a space and a backspace";
  }
}

// The mark is the one piece of Japanese text that the block adds itself, so it has to be in the
// same encoding as the post's bytes around it. A mark in another code page would make the file
// unreadable from that point.
TEST_F(NiftyBlock, CommentMarkIsInTheLogsCodePage) {
  struct Case {
    CodePageId page;
    std::string_view mark;
  };
  // The first two marks are spelled as bytes so that the expectation does not rest on the
  // conversion helpers.
  const Case cases[] = {
      {CodePageId::Cp932, "\x82\xd6\x82\xcc\x83\x52\x83\x81\x83\x93\x83\x67"},
      {CodePageId::EucJp, "\xa4\xd8\xa4\xce\xa5\xb3\xa5\xe1\xa5\xf3\xa5\xc8"},
      {CodePageId::Utf8, "へのコメント"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CodePage::Get(c.page).Name());
    TPostEntry post = BasePost();
    post.Parent = "00007";
    NiftyOptions options = BaseOptions();
    options.Page = &CodePage::Get(c.page);
    std::string block = WriteNiftyBlock(post, options);
    // Skips the heading and its CR LF, then ends the view before the next one. Both views point
    // into block, which lives until the end of this pass of the loop.
    std::string_view dateLine = std::string_view(block).substr(block.find("\r\n") + 2);
    dateLine = dateLine.substr(0, dateLine.find("\r\n"));
    EXPECT_EQ(dateLine, "( 1)   01/09/09 10:46  00007" + std::string(c.mark));
  }
  // Ties the helpers to the same bytes, since the other tests build their expected text with them.
  EXPECT_EQ(Sjis("へのコメント"), cases[0].mark);
  EXPECT_EQ(EucJp("へのコメント"), cases[1].mark);
}

// A parent and a URL are set so that the optional parts are appended too. The second call starts
// right behind the first block's backspace: no line break is put between blocks, which is left to
// the caller.
TEST_F(NiftyBlock, AppendAddsBehindExistingText) {
  TPostEntry post = BasePost();
  post.Parent = "00007";
  NiftyOptions options = BaseOptions();
  options.AddURL = true;
  post.URL = "example.jp/";
  std::string out = "previous";
  AppendNiftyBlock(out, post, options);
  AppendNiftyBlock(out, post, options);
  std::string block = WriteNiftyBlock(post, options);
  EXPECT_EQ(out, "previous" + block + block);
}

// The separators are date first, then time, and replace both date slashes and the colon. The slash
// between number and total belongs to the heading and does not change.
TEST_F(NiftyBlock, DateLineUsesTheGivenSeparators) {
  NiftyOptions options = BaseOptions();
  options.Separators = RegionalSeparators{'.', '-'};
  std::string block = WriteNiftyBlock(BasePost(), options);
  EXPECT_EQ(block,
            "00012/00012 NIF00123  Taro             Hello\r\n( 1)   01.09.09 10-46\r\n\r\nHi\r\n"
            "\r\n \b");
}

// The result is the longest run of whole characters from the start that fits the limit, so it may
// be shorter than the limit but never longer.
TEST(CutToByteLimit, KeepsWholeCharacters) {
  struct Case {
    const char* what;
    CodePageId page;
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  // Each page has a character that straddles the limit. For UTF-8, 2 + 4 * 3 = 14 bytes fit in 16
  // and a fifth kana would need 17; for EUC-JP, 1 + 3 = 4 fit in 6 and the next character would
  // need 7. Text already within the limit comes back as it is, even with an incomplete character
  // at its end.
  const std::vector<Case> cases = {
      {"short text unchanged", CodePageId::Cp932, "Taro", 16, "Taro"},
      {"exactly the limit", CodePageId::Cp932, "ABCDEFGHIJKLMNOP", 16, "ABCDEFGHIJKLMNOP"},
      {"one byte over", CodePageId::Cp932, "ABCDEFGHIJKLMNOPQ", 16, "ABCDEFGHIJKLMNOP"},
      {"20 ASCII letters", CodePageId::Cp932, "ABCDEFGHIJKLMNOPQRST", 16, "ABCDEFGHIJKLMNOP"},
      // Both bytes of this character have lead-byte values: only the walk tells them apart.
      {"9 double-byte characters keep 8", CodePageId::Cp932, Sjis(Repeat("メ", 9)), 16,
       Sjis(Repeat("メ", 8))},
      {"letter and 9 double-byte characters keep 15 bytes", CodePageId::Cp932,
       "A" + Sjis(Repeat("漢", 9)), 16, "A" + Sjis(Repeat("漢", 7))},
      {"letter and 20 double-byte characters keep 39 bytes", CodePageId::Cp932,
       "A" + Sjis(Repeat("字", 20)), 40, "A" + Sjis(Repeat("字", 19))},
      {"short text with a lone lead byte at its end unchanged", CodePageId::Cp932, "AB\x83", 16,
       "AB\x83"},
      {"zero limit", CodePageId::Cp932, "AB", 0, ""},
      {"UTF-8 three-byte characters", CodePageId::Utf8, "AB" + Repeat("メ", 6), 16,
       "AB" + Repeat("メ", 4)},
      {"EUC-JP three-byte character", CodePageId::EucJp, "A\x8f\xb0\xa1\x8f\xb0\xa1", 6,
       "A\x8f\xb0\xa1"},
      {"EUC-JP two-byte characters", CodePageId::EucJp, "A" + EucJp(Repeat("漢", 9)), 16,
       "A" + EucJp(Repeat("漢", 7))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CutToByteLimit(c.text, c.limit, CodePage::Get(c.page)), c.expected);
  }
}

}  // namespace
}  // namespace quorvel
