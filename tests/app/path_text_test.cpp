#include "app/path_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_support.h"

namespace quorvel::app {
namespace {

using test::Sjis;

// The marks are U+2068 and U+2069 in UTF-8, three bytes each.
const std::string kOpen = "\xE2\x81\xA8";
const std::string kClose = "\xE2\x81\xA9";

std::string Marked(const std::string& inside) { return kOpen + inside + kClose; }

TEST(PathTextTest, BytesToTextAndBack) {
  const struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII as it is", "/logs/board.dat", "/logs/board.dat"},
      {"UTF-8 names as they are", "/ログ/掲示板.log", "/ログ/掲示板.log"},
      {"blanks, # and % outside the marks as they are", "/my logs/a #1 100%.dat",
       "/my logs/a #1 100%.dat"},
      {"a Shift-JIS name read as cp932 between the marks", "/home/u/" + Sjis("過去ログ.dat"),
       "/home/u/" + Marked("過去ログ.dat")},
      {"only the names that are not UTF-8 are marked",
       "/" + Sjis("旧ログ") + "/新/" + Sjis("ソフト.dat"),
       "/" + Marked("旧ログ") + "/\xE6\x96\xB0/" + Marked("ソフト.dat")},
      {"a trail byte \\ of cp932 stays in its character", Sjis("表示") + "/x",
       Marked("表示") + "/x"},
      {"a relative path", Sjis("ログ"), Marked("ログ")},
      {"a slash at the end", "/" + Sjis("ログ") + "/", "/" + Marked("ログ") + "/"},
      {"half-width katakana", "/" + Sjis("ｶｺ.dat"), "/" + Marked("ｶｺ.dat")},
      {"% between the marks is written %25", "/" + Sjis("ログ") + "%41",
       "/" + Marked("ログ%2541")},
      {"a control byte between the marks", "/" + Sjis("ログ") + "\x01",
       "/" + Marked("ログ%01")},
      {"a lead byte at the end of the name", "/a\x89/b", "/" + Marked("a%89") + "/b"},
      {"a character cp932 gives back as other bytes (NEC-selected IBM extension)",
       "/\xED\x40.dat", "/" + Marked("%ED%40.dat")},
      {"bytes cp932 has no character for", "/\x80\xA0\xFD", "/" + Marked("%80%A0%FD")},
      {"a UTF-8 name holding a mark is marked itself (read as cp932, its bytes kept)",
       "/a" + kOpen + "b", "/" + Marked("a竅ｨb")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both directions are checked, so a case holds the very text PathTextOf writes. The "%" in
    // ログ%41 becomes %25, giving ログ%2541; left alone, the way back would read %41 as the letter A.
    EXPECT_EQ(PathTextOf(c.bytes), c.text);
    EXPECT_EQ(PathBytesOf(c.text), c.bytes);
  }
}

TEST(PathTextTest, EditedTextToBytes) {
  const struct {
    const char* what;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"typed by hand: UTF-8", "/logs/掲示板.txt", "/logs/\xE6\x8E\xB2\xE7\xA4\xBA\xE6\x9D\xBF.txt"},
      {"%XX outside the marks is text", "/a%41", "/a%41"},
      {"the extension changed between the marks", "/" + Marked("過去ログ.txt"),
       "/" + Sjis("過去ログ.txt")},
      {"the closing mark deleted: marked to the end", "/" + kOpen + "過去ログ.dat",
       "/" + Sjis("過去ログ.dat")},
      {"a lone closing mark is text", "/a" + kClose, "/a" + kClose},
      {"a character cp932 cannot write, typed between the marks: its UTF-8",
       "/" + Marked("ログ\xC3\xA9"), "/" + Sjis("ログ") + "\xC3\xA9"},
      {"% not followed by two hexadecimal digits", "/" + Marked("%4g%"), "/%4g%"},
      {"a sign or a space is no hexadecimal digit", "/" + Marked("%+1%-1% 1"), "/%+1%-1% 1"},
      {"lower-case hexadecimal", "/" + Marked("%ed%40"), "/\xED\x40"},
      {"two marked names", Marked("ログ") + "/" + Marked("表"), Sjis("ログ") + "/" + Sjis("表")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PathBytesOf(c.text), c.bytes);
  }
}

TEST(PathTextTest, EveryPathComesBackByteForByte) {
  // Paths of random bytes, weighted towards the ones that matter: "/", "%", lead bytes and
  // the marks' bytes.
  std::mt19937 random(12345);
  // The 19 characters and the literal's closing NUL make 20, so a zero byte is among the picks as
  // well.
  const std::string alphabet = std::string("/%a.\x81\x89\x9F\xE0\xED\xFC\x5C\x40\x7F\x80\xA0\xE2\xA8\xA9\x01", 20);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) {
      const unsigned pick = random() % 4;
      // One pick in four is any of the 256 byte values; the rest come from the alphabet.
      bytes += pick == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    }
    const std::string text = PathTextOf(bytes);
    ASSERT_EQ(PathBytesOf(text), bytes) << round;
  }
}

TEST(ReadableTextTest, NamesNotUtf8ReadAsCp932) {
  const struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"UTF-8 as it is", "変換元: /logs/掲示板.log", "変換元: /logs/掲示板.log"},
      {"a Shift-JIS name in a log line", "変換元: /logs/" + Sjis("過去ログ.dat"),
       "変換元: /logs/過去ログ.dat"},
      {"a Shift-JIS name inside a message", "ファイル /a/" + Sjis("過去ログ.txt") + " を作成できません",
       "ファイル /a/過去ログ.txt を作成できません"},
      {"log lines one after another", "変換元: /" + Sjis("過去ログ.dat") + "\n変換先: /" +
                                          Sjis("過去ログ.txt") + "\r\n\t変換終了",
       "変換元: /過去ログ.dat\n変換先: /過去ログ.txt\r\n\t変換終了"},
      {"a Shift-JIS folder with a blank", "/" + Sjis("旧 ログ") + "/a.log", "/旧 ログ/a.log"},
      {"bytes that are no cp932 either", "/a/\x80\xA0", "/a/\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Bytes without a cp932 character each become U+FFFD, so 80 A0 gives two of them and the
    // original cannot be recovered.
    EXPECT_EQ(ReadableText(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace quorvel::app
