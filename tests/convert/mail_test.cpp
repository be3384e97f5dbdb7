#include "convert/mail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/date_time.h"
#include "convert/worked_examples.h"
#include "test_support.h"

namespace quorvel {
namespace {

// The worked examples' times are Japan's.
constexpr TDateTime kJapanTime = TimeBaseForBias(test::kJapanBias);

class MailBlock : public ::testing::Test {
 protected:
  // Post 00012 by Taro at 2001/09/09 10:46:40, no parent, no addresses.
  static TPostEntry BasePost() {
    TPostEntry post;
    post.Number = "00012";
    post.Name = "Taro";
    post.Subject = "Hello";
    post.Body = "Hi";
    post.PostTime = time_tToDateTime(1000000000, kJapanTime);
    return post;
  }
};

TEST_F(MailBlock, TwoPostFileIsByteExact) {
  // Saving writes every block followed by CR LF.
  const std::string file = WriteMailBlock(test::ExampleFirstPost(), false) + "\r\n" +
                           WriteMailBlock(test::ExampleReply("Welcome & thanks"), false) + "\r\n";
  EXPECT_EQ(file, test::kMailExampleFile);
}

TEST_F(MailBlock, EdgeCases) {
  // Ends after the Message-ID line. Then come the optional References, E-Mail and URL lines in
  // that order, an empty line, the body, and two line breaks with the full stop. Three rows change
  // the number or the name and so spell their headers out.
  const std::string head =
      "From: Taro\r\nSubject: Hello\r\nDate: 2001/09/09 10:46:40\r\nMessage-ID: <00012>\r\n";
  struct Case {
    const char* what;
    std::string_view number;
    std::string_view parent;
    std::string name;
    // The breaks around the body do not depend on it: an empty one leaves three CR LF in a row
    // before the full stop.
    std::string body;
    std::string_view email;
    std::string_view url;
    bool addURL;
    std::string expected;
  };
  // Gives a From line of 306 characters, which is neither cut nor folded.
  const std::string longName(300, 'N');
  const std::vector<Case> cases = {
      {"no parent: the empty line follows Message-ID", "00012", "", "Taro", "Hi", "", "", false,
       head + "\r\nHi\r\n\r\n."},
      {"parent gives References", "00012", "00007", "Taro", "Hi", "", "", false,
       head + "References: <00007>\r\n\r\nHi\r\n\r\n."},
      {"AddURL, both addresses empty: no address line", "00012", "", "Taro", "Hi", "", "", true,
       head + "\r\nHi\r\n\r\n."},
      {"AddURL, only EMail", "00012", "", "Taro", "Hi", "taro@example.jp", "", true,
       head + "E-Mail: taro@example.jp\r\n\r\nHi\r\n\r\n."},
      {"AddURL, only URL, directly under Message-ID", "00012", "", "Taro", "Hi", "",
       "example.jp/~taro/", true, head + "URL: http://example.jp/~taro/\r\n\r\nHi\r\n\r\n."},
      {"AddURL, only URL, directly under References", "00012", "00007", "Taro", "Hi", "",
       "example.jp/", true,
       head + "References: <00007>\r\nURL: http://example.jp/\r\n\r\nHi\r\n\r\n."},
      {"AddURL, both addresses", "00012", "00007", "Taro", "Hi", "taro@example.jp", "example.jp/",
       true,
       head +
           "References: <00007>\r\nE-Mail: taro@example.jp\r\nURL: http://example.jp/\r\n"
           "\r\nHi\r\n\r\n."},
      {"AddURL cleared: addresses ignored", "00012", "", "Taro", "Hi", "taro@example.jp",
       "example.jp/", false, head + "\r\nHi\r\n\r\n."},
      {"URL already with scheme still gets the prefix", "00012", "", "Taro", "Hi", "",
       "http://example.jp/", true, head + "URL: http://http://example.jp/\r\n\r\nHi\r\n\r\n."},
      {"addresses are not decoded", "00012", "", "Taro", "Hi", "a&amp;b@example.jp",
       "example.jp/?a=1&amp;b=2", true,
       head +
           "E-Mail: a&amp;b@example.jp\r\nURL: http://example.jp/?a=1&amp;b=2\r\n"
           "\r\nHi\r\n\r\n."},
      {"empty body: three empty lines, then the full stop", "00012", "", "Taro", "", "", "", false,
       head + "\r\n\r\n\r\n."},
      {"body ending with a line break: two empty lines before the full stop", "00012", "", "Taro",
       "Hi\r\n", "", "", false, head + "\r\nHi\r\n\r\n\r\n."},
      {"a body line of a single full stop is kept", "00012", "", "Taro", "Hi\r\n.\r\nbye", "", "",
       false, head + "\r\nHi\r\n.\r\nbye\r\n\r\n."},
      {"number above 99999", "123456", "", "Taro", "Hi", "", "", false,
       "From: Taro\r\nSubject: Hello\r\nDate: 2001/09/09 10:46:40\r\nMessage-ID: <123456>\r\n"
       "\r\nHi\r\n\r\n."},
      {"name with a line break continues on a second line", "00012", "", "Ta\r\nro", "Hi", "", "",
       false,
       "From: Ta\r\nro\r\nSubject: Hello\r\nDate: 2001/09/09 10:46:40\r\nMessage-ID: <00012>\r\n"
       "\r\nHi\r\n\r\n."},
      {"a long name is written whole", "00012", "", longName, "Hi", "", "", false,
       "From: " + longName +
           "\r\nSubject: Hello\r\nDate: 2001/09/09 10:46:40\r\nMessage-ID: <00012>\r\n"
           "\r\nHi\r\n\r\n."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh post for each row, so no field of the row before remains; the subject and time that
    // head expects come from BasePost.
    TPostEntry post = BasePost();
    post.Number = c.number;
    post.Parent = c.parent;
    post.Name = c.name;
    post.Body = c.body;
    post.EMail = c.email;
    post.URL = c.url;
    EXPECT_EQ(WriteMailBlock(post, c.addURL), c.expected);
  }
}

// Text already in the buffer stays, and nothing is put between two blocks.
TEST_F(MailBlock, AppendAddsBehindExistingText) {
  TPostEntry post = BasePost();
  post.Parent = "00007";
  post.EMail = "taro@example.jp";
  std::string out = "previous";
  AppendMailBlock(out, post, true);
  AppendMailBlock(out, post, false);
  EXPECT_EQ(out, "previous" + WriteMailBlock(post, true) + WriteMailBlock(post, false));
}

// The first separator replaces the slashes of the date, the second the colons of the time.
TEST_F(MailBlock, DateUsesTheGivenSeparators) {
  TPostEntry post = BasePost();
  EXPECT_EQ(WriteMailBlock(post, false, RegionalSeparators{'.', '-'}),
            "From: Taro\r\nSubject: Hello\r\nDate: 2001.09.09 10-46-40\r\nMessage-ID: <00012>\r\n"
            "\r\nHi\r\n\r\n.");
}

}  // namespace
}  // namespace quorvel
