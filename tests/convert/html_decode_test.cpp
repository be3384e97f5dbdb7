/*
 * Checks the decoder that turns "<br>" into CR LF and three escapes into the characters they stand
 * for. The result is that of four passes in a fixed order, line breaks first, then amp, lt and gt,
 * each working on what the one before left. A match counts only where a character of the code page
 * begins, so a lead byte can hide the start of an escape. Hand-written tables cover these rules,
 * and a random test compares the decoder with a plain four-pass version.
 */
#include "convert/html_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace quorvel {
namespace {

struct DecodeCase {
  const char* what;
  std::string text;
  std::string expected;
};

void ExpectDecodes(const CodePage& codePage, const DecodeCase* begin, const DecodeCase* end) {
  for (const DecodeCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->what);
    EXPECT_EQ(HTMLDecode(c->text, codePage), c->expected);
  }
}

// "&amp;lt;" becomes "&lt;" in the amp pass and "<" in the lt pass, while "&amp;amp;" stops at
// "&amp;" because no pass reads its own output. "&lt;br&gt;" ends as the text "<br>", since the
// line break pass is over by then.
TEST(HTMLDecodeTest, DecodesTheFourEscapesInOrder) {
  const DecodeCase cases[] = {
      {"empty", "", ""},
      {"no escapes", "plain text 123", "plain text 123"},
      {"lone < and & kept", "a < b & c > d", "a < b & c > d"},
      {"two line breaks", "a<br><br>b", "a\r\n\r\nb"},
      {"line break at both ends", "<br>x<br>", "\r\nx\r\n"},
      {"the three escapes", "&lt;b&gt; &amp; &lt;/b&gt;", "<b> & </b>"},
      {"escaped lt decoded twice", "&amp;lt;", "<"},
      {"escaped gt decoded twice", "&amp;gt;", ">"},
      {"escaped amp decoded once", "&amp;amp;", "&amp;"},
      {"amp pass does not rescan its output", "&amp;amp;amp;", "&amp;amp;"},
      {"escaped line break is text", "&lt;br&gt;", "<br>"},
      {"no overlap in the line break pass", "<br<br>>", "<br\r\n>"},
      {"ampersand before an escape", "&&amp;;", "&&;"},
      {"capital line break", "<BR>", "<BR>"},
      {"line break with slash", "<br/>", "<br/>"},
      {"line break with space and slash", "<br />", "<br />"},
      {"capital amp", "&AMP;", "&AMP;"},
      {"capital lt", "&LT;", "&LT;"},
      {"quot", "&quot;", "&quot;"},
      {"nbsp", "&nbsp;", "&nbsp;"},
      {"numeric reference", "&#39;", "&#39;"},
      {"unterminated escape", "&lt", "&lt"},
  };
  ExpectDecodes(CodePage::Cp932(), std::begin(cases), std::end(cases));
}

// 0x81 takes the next byte with it, so in "\x81<br>" the walk goes on at "br>" and finds nothing.
// In "\x81\x81\x81&lt;" the first two bytes pair up and the third takes the "&".
TEST(HTMLDecodeTest, MatchesOnlyAtCharacterStartsInShiftJis) {
  const DecodeCase cases[] = {
      {"double-byte text unchanged", test::Sjis("表示テスト"), test::Sjis("表示テスト")},
      {"double-byte text around escapes", test::Sjis("表示<br>ソ&amp;能"),
       test::Sjis("表示\r\nソ&能")},
      {"'<' after a lead byte is its second byte", "\x81<br>", "\x81<br>"},
      {"'&' after a lead byte is its second byte", "\x81&amp;", "\x81&amp;"},
      {"two lead bytes make one character", "\x81\x81<br>", "\x81\x81\r\n"},
      {"three lead bytes leave the third open", "\x81\x81\x81&lt;", "\x81\x81\x81&lt;"},
      {"the next escape is found after the hidden one", "a\x81&lt;&lt;", "a\x81&lt;<"},
      {"a later pass walks the characters again", "\x81<br>&amp;", "\x81<br>&"},
      {"lead byte at the end", "abc&gt;\x81", "abc>\x81"},
  };
  ExpectDecodes(CodePage::Cp932(), std::begin(cases), std::end(cases));
  EXPECT_EQ(HTMLDecode("\x81<br>"), "\x81<br>") << "Shift-JIS is the default code page";
}

TEST(HTMLDecodeTest, FollowsTheCharactersOfUtf8) {
  // 0xE3 begins three bytes and so swallows "<b" or "&l". The literal "\x8F" "a<br>" is written in
  // two parts because a hex escape would otherwise take the letter a as another digit.
  const DecodeCase cases[] = {
      {"characters around escapes", "é<br>日本&amp;語", "é\r\n日本&語"},
      {"three-byte lead hides two bytes", "\xE3<br>&amp;", "\xE3<br>&"},
      {"escape after the hidden bytes", "\xE3&lt;&gt;", "\xE3&lt;>"},
      {"continuation byte is a character of its own", "\x8F" "a<br>", "\x8F" "a\r\n"},
  };
  ExpectDecodes(CodePage::Get(CodePageId::Utf8), std::begin(cases), std::end(cases));
}

TEST(HTMLDecodeTest, FollowsTheCharactersOfEucJp) {
  const DecodeCase cases[] = {
      {"characters around escapes", test::EucJp("日本<br>語&amp;"), test::EucJp("日本\r\n語&")},
      {"two-byte lead hides '<'", "\xA4<br>", "\xA4<br>"},
      {"two lead bytes make one character", "\xA4\xA4<br>", "\xA4\xA4\r\n"},
      {"0x8F begins three bytes", "\x8F" "a<br>", "\x8F" "a<br>"},
  };
  ExpectDecodes(CodePage::Get(CodePageId::EucJp), std::begin(cases), std::end(cases));
  // The same bytes read as Shift-JIS: 0x8F begins two bytes there.
  EXPECT_EQ(HTMLDecode("\x8F" "a<br>"), "\x8F" "a\r\n");
}

TEST(HTMLDecodeTest, AppendKeepsWhatIsThere) {
  std::string out = "Subject: ";
  AppendHTMLDecoded(out, "a &amp; b");
  AppendHTMLDecoded(out, " / plain");
  AppendHTMLDecoded(out, "<br>&lt;end&gt;");
  EXPECT_EQ(out, "Subject: a & b / plain\r\n<end>");
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The decoding written the plain way: four passes, each a left-to-right replacement over the
// result of the one before, matching only where a character begins.
std::string DecodeByFourPasses(std::string text, const CodePage& codePage) {
  // The order is part of the result: with amp after lt, "&amp;lt;" would stay "&lt;".
  const std::pair<std::string, std::string> passes[] = {
      {"<br>", "\r\n"}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}};
  for (const auto& [from, to] : passes) {
    std::string result;
    std::size_t pos = 0;
    while (pos < text.size()) {
      // Near the end of the text fewer bytes than the escape are left; compare then sees a shorter
      // piece, which is unequal, so a cut-off escape is copied as text.
      if (text.compare(pos, from.size(), from) == 0) {
        result += to;
        pos += from.size();
      } else {
        // A lead byte at the end may claim more bytes than there are. append stops at the end of
        // the text, and pos then lies at or past it, which ends the loop.
        std::size_t length = codePage.CharLengthAt(text, pos);
        result.append(text, pos, length);
        pos += length;
      }
    }
    text = result;
  }
  return text;
}

TEST(HTMLDecodeTest, OneWalkGivesWhatTheFourPassesGive) {
  // Pieces that make escapes, half escapes, escaped escapes and lead bytes in every order.
  const std::vector<std::string> pieces = {
      "<br>", "&amp;", "&lt;", "&gt;", "&", "<", ">", "br", "amp;", "lt;", "gt;", "a",
      ";", "\x81", "\x82\xA0", "\xE0", "\x8E", "\x8F", "\xC3", "\xF0", "\r\n"};
  // A fixed seed repeats the same texts on each run, so a failure can be reproduced. The state
  // runs on over the code pages, which therefore get different texts.
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so the upper ones are used.
    return static_cast<std::size_t>(state >> 33);
  };
  for (CodePageId id : {CodePageId::Cp932, CodePageId::EucJp, CodePageId::Utf8}) {
    const CodePage& codePage = CodePage::Get(id);
    for (int round = 0; round < 20000; ++round) {
      std::string text;
      for (std::size_t n = next() % 8; n > 0; --n) text += pieces[next() % pieces.size()];
      ASSERT_EQ(HTMLDecode(text, codePage), DecodeByFourPasses(text, codePage))
          << codePage.Name() << " text: " << testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace quorvel
