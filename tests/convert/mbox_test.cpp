// The mbox message of one post: its headers, the address, the IDs, the date, and the body.
#include "convert/mbox/mbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/date_time.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::Sjis;

// Has the shape that MessageIdDomainOf gives for "board.log": a readable label, 16 characters and
// the reserved ".invalid". Being fixed, it lets the expected IDs be written out in full.
constexpr std::string_view kDomain = "board-log.0123456789abcdef.invalid";

// The texts of a post as the ordering pass gives them: decoded, in Shift-JIS.
struct PostTexts {
  std::string number = "00012";
  std::string parent;
  std::string name = "Taro";
  std::string subject = "Hello";
  std::string email = "taro@example.jp";
  std::string url;
  std::string body = "Hi";
  std::int32_t time = 1000000000;
  std::size_t occurrence = 0;
  std::vector<std::int32_t> ancestors;
  CodePageId page = CodePageId::Cp932;  // the log's code page
  int bias = test::kJapanBias;          // the run's time zone
};

std::string Message(const PostTexts& texts) {
  TPostEntry post;
  post.Number = texts.number;
  post.Parent = texts.parent;
  post.Name = texts.name;
  post.Subject = texts.subject;
  post.EMail = texts.email;
  post.URL = texts.url;
  post.Body = texts.body;
  const TDateTime timeBase = TimeBaseForBias(texts.bias);
  post.PostTime = time_tToDateTime(texts.time, timeBase);
  Transcoder toUtf8(texts.page, CodePageId::Utf8);
  return WriteMboxMessage({&post, texts.occurrence, kDomain, texts.ancestors, timeBase}, toUtf8);
}

// The lines of a message from "From:" to the line before "Date:".
std::string FromAndSubject(const std::string& message) {
  // The colon keeps the search off the separator line, which begins with "From " and has none.
  // Adding 1 steps over the line feed that was matched. A folded line begins with a space, so it
  // cannot be taken for the Date field, and the folds stay in the result.
  const std::size_t from = message.find("\nFrom: ") + 1;
  return message.substr(from, message.find("\nDate: ") + 1 - from);
}

// The header lines between "Message-ID:" and "MIME-Version:", Message-ID's included.
std::string IdLines(const std::string& message) {
  // The result ends with the line feed before "MIME-Version:", so a header added or lost anywhere
  // between the two shows up in the comparison.
  const std::size_t from = message.find("Message-ID: ");
  return message.substr(from, message.find("MIME-Version: ") - from);
}

// Everything after the empty line that ends the headers, and the transfer encoding.
std::string BodyPart(const std::string& message) {
  // The first two line feeds in a row end the headers; later ones belong to the body. A post with
  // an empty body gives an empty string here.
  return message.substr(message.find("\n\n") + 2);
}
std::string TransferEncoding(const std::string& message) {
  // 27 is the length of "Content-Transfer-Encoding: " with its space, so the result is the bare
  // value, such as "8bit".
  const std::size_t from = message.find("Content-Transfer-Encoding: ") + 27;
  return message.substr(from, message.find('\n', from) - from);
}

class MboxTest : public ::testing::Test {};

// The one test here that sees all the headers together and so fixes their order. The separator
// line is in UTC with the day padded by a space, the Date field in local time with the day padded
// by a zero. The CR LF in the body must come out as a bare line feed, like the end of every other
// line.
TEST_F(MboxTest, WholeMessageIsByteExact) {
  PostTexts texts;
  texts.parent = "00007";
  texts.url = "www.example.jp/~taro/";
  texts.body = "Hi\r\nall";
  EXPECT_EQ(Message(texts),
            "From taro@example.jp Sun Sep  9 01:46:40 2001\n"
            "From: Taro <taro@example.jp>\n"
            "Subject: Hello\n"
            "Date: Sun, 09 Sep 2001 10:46:40 +0900\n"
            "Message-ID: <00012@board-log.0123456789abcdef.invalid>\n"
            "In-Reply-To: <00007@board-log.0123456789abcdef.invalid>\n"
            "References: <00007@board-log.0123456789abcdef.invalid>\n"
            "X-Post-Number: 00012\n"
            "X-Poster-URL: http://www.example.jp/~taro/\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 8bit\n"
            "\n"
            "Hi\n"
            "all\n");
}

// Serves two tables: MboxHeaders turns the texts into Shift-JIS first, while MboxUtf8Headers
// passes them on as they are.
struct HeaderCase {
  const char* name;
  std::string nameText;  // UTF-8; the post gets it in Shift-JIS
  std::string subjectText;
  std::string email;
  std::string expected;  // the From and Subject lines
};

// 94 characters, more than a header line may hold. With "Subject: " in front, the text up to
// "word10" takes 75 characters; " word11" would make 82, so the fold comes before it.
const std::string kLong =
    "word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 "
    "word11 word12 word13 word14";

const HeaderCase kHeaderCases[] = {
    {"AsciiNameWithAddress", "Taro", "Hello", "taro@example.jp",
     "From: Taro <taro@example.jp>\nSubject: Hello\n"},
    {"JapaneseNameAndSubjectAsEncodedWords", "山田太郎", "はじめまして", "",
     "From: =?UTF-8?B?5bGx55Sw5aSq6YOO?= <no-address@invalid>\n"
     "Subject: =?UTF-8?B?44Gv44GY44KB44G+44GX44Gm?=\n"},
    {"BadAddressGivesTheReservedOne", "Taro", "Hello", "taro at example.jp",
     "From: Taro <no-address@invalid>\nSubject: Hello\n"},
    {"DotInNameIsQuoted", "J.Smith", "Hello", "",
     "From: \"J.Smith\" <no-address@invalid>\nSubject: Hello\n"},
    {"QuoteAndBackslashEscaped", "a\"b\\c", "Hello", "",
     "From: \"a\\\"b\\\\c\" <no-address@invalid>\nSubject: Hello\n"},
    {"LineBreakInNameBecomesSpaces", "Ta\r\nro", "Hello", "",
     "From: \"Ta  ro\" <no-address@invalid>\nSubject: Hello\n"},
    {"LineBreakInSubjectBecomesSpaces", "Taro", "Hello\r\nBcc: x@example.jp", "",
     "From: Taro <no-address@invalid>\nSubject: =?UTF-8?B?SGVsbG8gIEJjYzogeEBleGFtcGxlLmpw?=\n"},
    {"ControlCharactersBecomeSpaces", "Ta\tro",
     "a\x01"
     "b\x7f"
     "c",
     "", "From: Ta ro <no-address@invalid>\nSubject: a b c\n"},
    {"ControlCharactersPastTheFirstEightBytesBecomeSpaces", "Yamada Ta\tro",
     "Subject line\x01"
     "of\x7f"
     "mine",
     "", "From: Yamada Ta ro <no-address@invalid>\nSubject: Subject line of mine\n"},
    {"NoNameGivesTheAddressAlone", "", "Hello", "taro@example.jp",
     "From: taro@example.jp\nSubject: Hello\n"},
    {"EmptySubject", "Taro", "", "", "From: Taro <no-address@invalid>\nSubject:\n"},
    {"TextLikeAnEncodedWordIsEncoded", "=?x?=", "=?UTF-8?B?QUJD?=", "",
     "From: =?UTF-8?B?PT94Pz0=?= <no-address@invalid>\n"
     "Subject: =?UTF-8?B?PT9VVEYtOD9CP1FVSkQ/PQ==?=\n"},
    {"LongAsciiSubjectFoldedAtSpaces", "Taro", kLong + " " + kLong, "",
     "From: Taro <no-address@invalid>\n"
     "Subject: word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10\n"
     " word11 word12 word13 word14 word0 word1 word2 word3 word4 word5 word6 word7\n"
     " word8 word9 word10 word11 word12 word13 word14\n"},
    {"WordLongerThanALineIsEncoded", "Taro", std::string(80, 'x'), "",
     "From: Taro <no-address@invalid>\n"
     "Subject: =?UTF-8?B?eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4?=\n"
     " =?UTF-8?B?eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHg=?=\n"},
    {"LongJapaneseSubjectInWordsOfWholeCharacters", "Taro",
     "あいうえおかきくけこさしすせそたちつてと", "",
     // 42 bytes are 14 characters: no word ends inside one.
     "From: Taro <no-address@invalid>\n"
     "Subject: =?UTF-8?B?44GC44GE44GG44GI44GK44GL44GN44GP44GR44GT44GV44GX44GZ44Gb?=\n"
     " =?UTF-8?B?44Gd44Gf44Gh44Gk44Gm44Go?=\n"},
    // Base64 ends in "=" only in a field's last word: after "a", no word of whole 3-byte
    // characters could end on a whole number of groups, so "a" gets a word of its own.
    {"NoPaddingButInTheLastWord", "Taro", "aあいうえおかきくけこさしすせそた end", "",
     "From: Taro <no-address@invalid>\n"
     "Subject: =?UTF-8?Q?a?=\n"
     " =?UTF-8?B?44GC44GE44GG44GI44GK44GL44GN44GP44GR44GT44GV44GX44GZ44Gb?=\n"
     " =?UTF-8?B?44Gd44GfIGVuZA==?=\n"},
    {"MixedWidthsLineUpWithoutAWordOfTheirOwn", "Taro", "aαあいうえおかきくけこさしすせそたち", "",
     "From: Taro <no-address@invalid>\n"
     "Subject: =?UTF-8?B?Yc6x44GC44GE44GG44GI44GK44GL44GN44GP44GR44GT44GV44GX44GZ?=\n"
     " =?UTF-8?B?44Gb44Gd44Gf44Gh?=\n"},
    {"QWordOfAPhraseEncodesAllButLettersAndDigits", "!あいうえおかきくけこさしすせそ", "Hello", "",
     "From: =?UTF-8?Q?=21?=\n"
     " =?UTF-8?B?44GC44GE44GG44GI44GK44GL44GN44GP44GR44GT44GV44GX44GZ44Gb?=\n"
     " =?UTF-8?B?44Gd?= <no-address@invalid>\nSubject: Hello\n"},
    {"LiteralEncodedWordsInASubjectAreEncodedWhole", "Taro", "Re: =?iso-8859-1?q?caf=E9?= ok", "",
     "From: Taro <no-address@invalid>\n"
     "Subject: =?UTF-8?B?UmU6ID0/aXNvLTg4NTktMT9xP2NhZj1FOT89IG9r?=\n"},
    // A name that looks like an encoded word is encoded words, so that no reader decodes what the
    // poster typed; with a special, inside quotes, like a name past ASCII.
    {"LiteralEncodedWordInANameIsEncodedInQuotes", "J. =?iso-8859-1?q?caf=E9?=", "Hello", "",
     "From: \"=?UTF-8?B?Si4gPT9pc28tODg1OS0xP3E/Y2FmPUU5Pz0=?=\" <no-address@invalid>\n"
     "Subject: Hello\n"},
    {"LongJapaneseNameFoldsBeforeTheAddress", "あいうえおかきくけこさしすせそたちつてと", "Hello",
     "",
     "From: =?UTF-8?B?44GC44GE44GG44GI44GK44GL44GN44GP44GR44GT44GV44GX44GZ44Gb?=\n"
     " =?UTF-8?B?44Gd44Gf44Gh44Gk44Gm44Go?= <no-address@invalid>\nSubject: Hello\n"},
    // A special in a name past ASCII: encoded words inside a quoted string, since notmuch decodes
    // the words before it parses the field and would split the name at a special outside quotes.
    {"JapaneseNameWithASpecialIsEncodedWordsInQuotes", "山田(管理人)", "Hello", "taro@example.jp",
     "From: \"=?UTF-8?B?5bGx55SwKOeuoeeQhuS6uik=?=\" <taro@example.jp>\nSubject: Hello\n"},
    {"JapaneseNameLikeTwoAddressesIsEncodedWordsInQuotes", "太郎<x>, 花子", "Hello", "",
     "From: \"=?UTF-8?B?5aSq6YOOPHg+LCDoirHlrZA=?=\" <no-address@invalid>\nSubject: Hello\n"},
    // Quotes and backslashes are quoted pairs between the words, never encoded (notmuch would end
    // the string at a decoded quote); after a pair the string closes and opens again, since
    // Python's email decodes no word that follows one.
    {"QuotesAndBackslashOfAJapaneseNameArePairsBetweenTheWords", "\"引用\"さん\\", "Hello", "",
     R"x(From: "\"""=?UTF-8?B?5byV55So?=\"""=?UTF-8?B?44GV44KT?=\\")x"
     "\n <no-address@invalid>\nSubject: Hello\n"},
    // No word before a pair ends in padding: "a" gets a word of its own.
    {"TextBeforeAQuoteEndsOnAWholeGroup", "あa\"b", "Hello", "",
     R"x(From: "=?UTF-8?B?44GC?= =?UTF-8?Q?a?=\"""=?UTF-8?B?Yg==?=")x"
     "\n <no-address@invalid>\nSubject: Hello\n"},
    // The quoted string folds between its words, whose space every reader drops.
    {"LongJapaneseNameWithASpecialFoldsBetweenItsWords",
     "あいうえおかきくけこさしすせそ.たちつてとなにぬねのはひふへほ", "Hello", "",
     "From: \"=?UTF-8?B?44GC44GE44GG44GI44GK44GL44GN44GP44GR44GT44GV44GX44GZ44Gb?=\n"
     " =?UTF-8?B?44Gd?= =?UTF-8?Q?=2E?=\n"
     " =?UTF-8?B?44Gf44Gh44Gk44Gm44Go44Gq44Gr44Gs44Gt44Gu44Gv44Gy44G144G4?=\n"
     " =?UTF-8?B?44G7?=\" <no-address@invalid>\nSubject: Hello\n"},
    {"LongAsciiNameWithASpecialIsQuotedNotEncoded",
     "Yamada Taro (keeper of this board, at home and at work since 1998)", "Hello", "",
     "From: \"Yamada Taro (keeper of this board, at home and at work since 1998)\"\n"
     " <no-address@invalid>\nSubject: Hello\n"},
};

// WithParamInterface adds the parameter to a fixture that already derives from Test; TestWithParam
// would bring in Test a second time.
class MboxHeaders : public MboxTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(MboxHeaders, FromAndSubjectLines) {
  const HeaderCase& c = GetParam();
  PostTexts texts;
  texts.name = Sjis(c.nameText);
  texts.subject = Sjis(c.subjectText);
  texts.email = c.email;
  const std::string message = Message(texts);
  EXPECT_EQ(FromAndSubject(message), c.expected);
  // Every header line stays a line of its own header within 78 characters, but a quoted name
  // that no fold can part without a space.
  const std::string head = message.substr(0, message.find("\n\n") + 1);
  for (std::size_t start = 0, end; (end = head.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = head.substr(start, end - start);
    EXPECT_LE(line.size(), line.starts_with("From: \"") ? kLineLimit : 78u) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MboxHeaders, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A UTF-8 log can hold the line and paragraph separators and the C1 controls, which no header
// may: they become spaces. Characters that begin with the same bytes stay.
const HeaderCase kUtf8HeaderCases[] = {
    {"SeparatorsBecomeSpaces", "Ta\u0085ro", "Hello\u2028Bcc: x@example.jp\u2029end", "",
     "From: Ta ro <no-address@invalid>\nSubject: Hello Bcc: x@example.jp end\n"},
    {"SeparatorsPastTheFirstEightBytesBecomeSpaces", "Yamada Taro\u2028Bcc",
     "Subject line\u0080of\u009fmine", "",
     "From: Yamada Taro Bcc <no-address@invalid>\nSubject: Subject line of mine\n"},
    {"CharactersOfTheSameFirstBytesStay", "\u2026\u25a0", "\u2027\u2030\u00a0x", "",
     "From: =?UTF-8?B?4oCm4pag?= <no-address@invalid>\nSubject: =?UTF-8?B?4oCn4oCwwqB4?=\n"},
    {"SeparatorAfterCharactersThatStay", "\u2026\u2026\u2026Ta\u2028ro", "Hello", "",
     "From: =?UTF-8?B?4oCm4oCm4oCmVGEgcm8=?= <no-address@invalid>\nSubject: Hello\n"},
};

class MboxUtf8Headers : public MboxTest, public ::testing::WithParamInterface<HeaderCase> {};

// The texts skip Sjis because cp932 has no code for U+2028. The table turns on the last byte:
// U+2028 is E2 80 A8 and must become a space, U+2026 is E2 80 A6 and must stay. In the same way C2
// 85 is a control character and C2 A0 is not.
TEST_P(MboxUtf8Headers, FromAndSubjectLines) {
  const HeaderCase& c = GetParam();
  PostTexts texts;
  texts.page = CodePageId::Utf8;
  texts.name = c.nameText;
  texts.subject = c.subjectText;
  texts.email = c.email;
  EXPECT_EQ(FromAndSubject(Message(texts)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MboxUtf8Headers, ::testing::ValuesIn(kUtf8HeaderCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// One row per rule for the lines between Message-ID and MIME-Version. The thread fields appear
// just when there is a parent other than the post itself; the poster's URL appears when it is not
// empty.
struct IdCase {
  const char* name;
  std::string number;
  std::string parent;
  // Changes the post's own ID but not the one it replies to: a parent is named without a suffix,
  // as the first post of its number.
  std::size_t occurrence;
  std::string url;
  std::string expected;  // from Message-ID to the line before MIME-Version
  // Stands last with a default so that rows without a longer chain can leave it out.
  std::vector<std::int32_t> ancestors = {};
};

// The 78-character limit of the subject does not hold for the URL: the last row expects one line
// of 236 characters, 14 for the field name, 7 for the scheme and 215 for the text. Negative
// numbers keep five digits behind the sign, so -3 is "-00003".
const IdCase kIdCases[] = {
    {"NoParent", "00012", "", 0, "",
     "Message-ID: <00012@board-log.0123456789abcdef.invalid>\nX-Post-Number: 00012\n"},
    {"ParentGivesInReplyToAndReferences", "00012", "00003", 0, "",
     "Message-ID: <00012@board-log.0123456789abcdef.invalid>\n"
     "In-Reply-To: <00003@board-log.0123456789abcdef.invalid>\n"
     "References: <00003@board-log.0123456789abcdef.invalid>\n"
     "X-Post-Number: 00012\n"},
    {"OwnNumberAsParentIsNoReply", "00012", "00012", 0, "",
     "Message-ID: <00012@board-log.0123456789abcdef.invalid>\nX-Post-Number: 00012\n"},
    {"SecondPostOfANumber", "00012", "", 1, "",
     "Message-ID: <00012.2@board-log.0123456789abcdef.invalid>\nX-Post-Number: 00012\n"},
    {"ThirdPostOfANumberRefersToTheFirstParent", "00012", "00005", 2, "",
     "Message-ID: <00012.3@board-log.0123456789abcdef.invalid>\n"
     "In-Reply-To: <00005@board-log.0123456789abcdef.invalid>\n"
     "References: <00005@board-log.0123456789abcdef.invalid>\n"
     "X-Post-Number: 00012\n"},
    {"SixDigitNumber", "123456", "", 0, "",
     "Message-ID: <123456@board-log.0123456789abcdef.invalid>\nX-Post-Number: 123456\n"},
    {"UrlGetsItsScheme", "00012", "", 0, "www.example.jp/",
     "Message-ID: <00012@board-log.0123456789abcdef.invalid>\nX-Post-Number: 00012\n"
     "X-Poster-URL: http://www.example.jp/\n"},
    {"UrlWithSchemeKeepsIt", "00012", "", 0, "https://example.jp/",
     "Message-ID: <00012@board-log.0123456789abcdef.invalid>\nX-Post-Number: 00012\n"
     "X-Poster-URL: https://example.jp/\n"},
    {"UrlWithLineBreakAndJapanese", "00012", "", 0, "例え.jp/\r\nBcc: x",
     "Message-ID: <00012@board-log.0123456789abcdef.invalid>\nX-Post-Number: 00012\n"
     "X-Poster-URL: =?UTF-8?B?aHR0cDovL+S+i+OBiC5qcC8gIEJjYzogeA==?=\n"},
    {"AnySchemeInAnyCaseIsKept", "00012", "", 0, "ftp://ftp.example.jp/pub/",
     "Message-ID: <00012@board-log.0123456789abcdef.invalid>\nX-Post-Number: 00012\n"
     "X-Poster-URL: ftp://ftp.example.jp/pub/\n"},
    {"UpperCaseHttpIsKept", "00012", "", 0, "HTTP://WWW.EXAMPLE.JP/",
     "Message-ID: <00012@board-log.0123456789abcdef.invalid>\nX-Post-Number: 00012\n"
     "X-Poster-URL: HTTP://WWW.EXAMPLE.JP/\n"},
    {"SchemeWithoutSlashesIsKept", "00012", "", 0, "mailto:taro@example.jp",
     "Message-ID: <00012@board-log.0123456789abcdef.invalid>\nX-Post-Number: 00012\n"
     "X-Poster-URL: mailto:taro@example.jp\n"},
    {"HostWithAPortIsNoScheme", "00012", "", 0, "www.example.jp:8080/",
     "Message-ID: <00012@board-log.0123456789abcdef.invalid>\nX-Post-Number: 00012\n"
     "X-Poster-URL: http://www.example.jp:8080/\n"},
    {"ReferencesNameTheAncestorsRootFirst", "00012", "00007", 0, "",
     "Message-ID: <00012@board-log.0123456789abcdef.invalid>\n"
     "In-Reply-To: <00007@board-log.0123456789abcdef.invalid>\n"
     "References: <00001@board-log.0123456789abcdef.invalid>\n"
     " <00003@board-log.0123456789abcdef.invalid>\n"
     " <00007@board-log.0123456789abcdef.invalid>\n"
     "X-Post-Number: 00012\n",
     {1, 3, 7}},
    {"ReferencesOfSixDigitAndNegativeNumbers", "100012", "100007", 0, "",
     "Message-ID: <100012@board-log.0123456789abcdef.invalid>\n"
     "In-Reply-To: <100007@board-log.0123456789abcdef.invalid>\n"
     "References: <-00003@board-log.0123456789abcdef.invalid>\n"
     " <100007@board-log.0123456789abcdef.invalid>\n"
     "X-Post-Number: 100012\n",
     {-3, 100007}},
    {"LongUrlStaysOneLine", "00012", "", 0, "www.example.jp/" + std::string(200, 'a'),
     "Message-ID: <00012@board-log.0123456789abcdef.invalid>\nX-Post-Number: 00012\n"
     "X-Poster-URL: http://www.example.jp/" +
         std::string(200, 'a') + "\n"},
};

class MboxIds : public MboxTest, public ::testing::WithParamInterface<IdCase> {};

// Only one row has a URL outside ASCII, yet all go through Sjis; ASCII text comes out of it
// unchanged. The post's own Message-ID must be there in every row, whatever the thread fields say.
TEST_P(MboxIds, IdsThreadsAndUrl) {
  const IdCase& c = GetParam();
  PostTexts texts;
  texts.number = c.number;
  texts.parent = c.parent;
  texts.occurrence = c.occurrence;
  texts.url = Sjis(c.url);
  texts.ancestors = c.ancestors;
  EXPECT_EQ(IdLines(Message(texts)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MboxIds, ::testing::ValuesIn(kIdCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct BodyCase {
  const char* name;
  std::string body;  // UTF-8, decoded: "<br>" is CR LF
  // Chosen once for the whole body. A single line that starts with "From ", with or without ">"
  // marks before it, or that is longer than 998 bytes, turns every line into quoted-printable.
  std::string encoding;
  // The text as it stands in the file, not decoded back. Each body line ends in a line feed, so
  // "Hi" with a line break behind it gives "Hi" and an empty line, while an empty body gives
  // nothing.
  std::string expected;
};

// 998 bytes is the longest line that mail standards allow without its line end. Together with the
// row of 999 bytes it pins both sides of that limit.
const std::string k998(998, 'a');

// Where a soft break falls can create a new line start. After 75 letters the rest, "From here",
// begins a line of the file, so its "F" must be written as =46 although it stood inside a body
// line. The same text in an 8bit body is not broken and needs nothing.
const BodyCase kBodyCases[] = {
    {"LinesEndWithLineFeeds", "Hi\r\nall", "8bit", "Hi\nall\n"},
    {"EmptyBodyHasNoLine", "", "8bit", ""},
    {"BodyEndingInALineBreak", "Hi\r\n", "8bit", "Hi\n\n"},
    // No line of the file but the separators begins with "From ", and none with ">From ",
    // which mboxrd readers would take a ">" from.
    {"FromLinesGiveQuotedPrintableWithTheFirstCharacterEncoded",
     "From here\r\n>From there\r\n>>From deep\r\nplain", "quoted-printable",
     "=46rom here\n=3EFrom there\n=3E>From deep\nplain\n"},
    {"FromInsideALineStays8Bit", "From\r\n" + std::string(75, 'c') + "From here ok",
     "8bit", "From\n" + std::string(75, 'c') + "From here ok\n"},
    {"FromAfterASoftBreakInQuotedPrintable", "From x\r\n" + std::string(75, 'c') + "From here",
     "quoted-printable", "=46rom x\n" + std::string(75, 'c') + "=\n=46rom here\n"},
    {"FromAfterMarksAfterASoftBreak", "From x\r\n" + std::string(75, 'c') + ">>From here",
     "quoted-printable", "=46rom x\n" + std::string(75, 'c') + "=\n=3E>From here\n"},
    {"OnlyFromAndASpaceAtTheStartCounts", "From\r\n From x\r\nFromage\r\nx From y", "8bit",
     "From\n From x\nFromage\nx From y\n"},
    {"JapaneseInUtf8", "こんにちは", "8bit", "こんにちは\n"},
    {"LineOf998BytesStaysAsItIs", k998, "8bit", k998 + "\n"},
    {"LineOf999BytesGivesQuotedPrintable", k998 + "b\r\nFrom x = y ", "quoted-printable",
     [] {
       std::string qp;
       std::string rest = k998 + "b";
       // Quoted-printable lines hold at most 76 characters, and the "=" of a soft break takes one
       // of them. 999 bytes thus give 13 lines of 75 and a rest of 24. A rest of exactly 75 would
       // need no break, hence "greater than".
       while (rest.size() > 75) {
         qp += rest.substr(0, 75) + "=\n";
         rest = rest.substr(75);
       }
       return qp + rest + "\n=46rom x =3D y=20\n";
     }()},
    {"QuotedPrintableOfJapanese", std::string(1000, 'a') + "\r\nあ", "quoted-printable",
     [] {
       // The long first line is there to force quoted-printable. The Japanese character behind it
       // must show its three UTF-8 bytes, not the Shift-JIS bytes the post holds, so the
       // conversion comes before the encoding.
       std::string qp;
       std::string rest(1000, 'a');
       while (rest.size() > 75) {
         qp += rest.substr(0, 75) + "=\n";
         rest = rest.substr(75);
       }
       return qp + rest + "\n=E3=81=82\n";
     }()},
};

class MboxBodies : public MboxTest, public ::testing::WithParamInterface<BodyCase> {};

// The encoding is compared first, because the expected body makes sense only under it: "x = y" is
// right in 8bit and wrong in quoted-printable.
TEST_P(MboxBodies, BodyAndTransferEncoding) {
  const BodyCase& c = GetParam();
  PostTexts texts;
  texts.body = Sjis(c.body);
  const std::string message = Message(texts);
  EXPECT_EQ(TransferEncoding(message), c.encoding);
  EXPECT_EQ(BodyPart(message), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MboxBodies, ::testing::ValuesIn(kBodyCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// One instant and how it reads in a given zone. Four rows share the time 1000000000 and so expect
// the same separator line, while their Date fields differ.
struct DateCase {
  const char* name;
  int bias;  // minutes, UTC = local + bias
  std::int32_t time;
  std::string fromLine;
  std::string date;
};

// With a bias of 300, local time is five hours behind: 01:46:40 on the 9th becomes 20:46:40 on the
// 8th, a Saturday, with offset -0500. A bias of -330 gives 07:16:40 and +0530. Times before 1970
// are negative: 366 days back from 1 January 1970 is 31 December 1968, since 1969 has 365 days.
const DateCase kDateCases[] = {
    {"Japan", -540, 1000000000, "From taro@example.jp Sun Sep  9 01:46:40 2001",
     "Date: Sun, 09 Sep 2001 10:46:40 +0900"},
    {"Utc", 0, 1000000000, "From taro@example.jp Sun Sep  9 01:46:40 2001",
     "Date: Sun, 09 Sep 2001 01:46:40 +0000"},
    {"WestOfUtcTheDayBefore", 300, 1000000000, "From taro@example.jp Sun Sep  9 01:46:40 2001",
     "Date: Sat, 08 Sep 2001 20:46:40 -0500"},
    {"HalfHourZone", -330, 1000000000, "From taro@example.jp Sun Sep  9 01:46:40 2001",
     "Date: Sun, 09 Sep 2001 07:16:40 +0530"},
    {"TwoDigitDay", -540, 1000900000, "From taro@example.jp Wed Sep 19 11:46:40 2001",
     "Date: Wed, 19 Sep 2001 20:46:40 +0900"},
    {"StartOfTheCount", -540, 0, "From taro@example.jp Thu Jan  1 00:00:00 1970",
     "Date: Thu, 01 Jan 1970 09:00:00 +0900"},
    {"BeforeTheCount", -540, -86400 * 366, "From taro@example.jp Tue Dec 31 00:00:00 1968",
     "Date: Tue, 31 Dec 1968 09:00:00 +0900"},
    {"LastSecond", -540, 2147483647, "From taro@example.jp Tue Jan 19 03:14:07 2038",
     "Date: Tue, 19 Jan 2038 12:14:07 +0900"},
    {"LeapDay", -540, 951750000, "From taro@example.jp Mon Feb 28 15:00:00 2000",
     "Date: Tue, 29 Feb 2000 00:00:00 +0900"},
};

// The message of a post of this time shows these "From " line and Date field.
void ExpectDates(std::int32_t time, int bias, std::string_view fromLine,
                 std::string_view dateField) {
  PostTexts texts;
  texts.time = time;
  texts.bias = bias;
  const std::string message = Message(texts);
  EXPECT_EQ(message.substr(0, message.find('\n')), fromLine);
  const std::size_t date = message.find("\nDate: ") + 1;
  EXPECT_EQ(message.substr(date, message.find('\n', date) - date), dateField);
}

class MboxDates : public MboxTest, public ::testing::WithParamInterface<DateCase> {};

// The "From " line in UTC, which readers take as the arrival time; the Date field in the zone's
// standard time.
TEST_P(MboxDates, FromLineInUtcAndDateInTheStandardTimeOfTheZone) {
  const DateCase& c = GetParam();
  ExpectDates(c.time, c.bias, c.fromLine, c.date);
}

INSTANTIATE_TEST_SUITE_P(Cases, MboxDates, ::testing::ValuesIn(kDateCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Messages one after another across midnight, in UTC and in the zone, forth and back: each shows
// its own day.
TEST_F(MboxTest, DatesOfMessagesOneAfterAnotherAcrossMidnight) {
  const struct {
    std::int32_t time;
    const char* fromLine;
    const char* date;
  } messages[] = {
      {999993599, "From taro@example.jp Sat Sep  8 23:59:59 2001",
       "Date: Sun, 09 Sep 2001 08:59:59 +0900"},
      {999993600, "From taro@example.jp Sun Sep  9 00:00:00 2001",
       "Date: Sun, 09 Sep 2001 09:00:00 +0900"},
      {999993599, "From taro@example.jp Sat Sep  8 23:59:59 2001",
       "Date: Sun, 09 Sep 2001 08:59:59 +0900"},
      {1000047599, "From taro@example.jp Sun Sep  9 14:59:59 2001",
       "Date: Sun, 09 Sep 2001 23:59:59 +0900"},
      {1000047600, "From taro@example.jp Sun Sep  9 15:00:00 2001",
       "Date: Mon, 10 Sep 2001 00:00:00 +0900"},
      {1000047599, "From taro@example.jp Sun Sep  9 14:59:59 2001",
       "Date: Sun, 09 Sep 2001 23:59:59 +0900"},
      {-2147483648, "From taro@example.jp Fri Dec 13 20:45:52 1901",
       "Date: Sat, 14 Dec 1901 05:45:52 +0900"},
      {999993600, "From taro@example.jp Sun Sep  9 00:00:00 2001",
       "Date: Sun, 09 Sep 2001 09:00:00 +0900"},
  };
  for (const auto& m : messages) {
    SCOPED_TRACE(m.time);
    ExpectDates(m.time, test::kJapanBias, m.fromLine, m.date);
  }
}

// The message shows the same local time as the mail and meeting-room writers, whatever the time.
TEST_F(MboxTest, DateAgreesWithTheOtherWriters) {
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (int bias : {-540, 0, 300, -345, 720}) {
    for (std::int64_t t = -2147483648LL; t <= 2147483647LL; t += 99991 * 997 + bias) {
      PostTexts texts;
      texts.time = static_cast<std::int32_t>(t);
      texts.bias = bias;
      const std::string message = Message(texts);
      const std::size_t at = message.find("\nDate: ") + 12;  // past "Date: Sun, "
      const std::string date = message.substr(at, 20);       // "09 Sep 2001 10:46:40"
      const std::size_t month = months.find(date.substr(3, 3)) / 3 + 1;
      const std::string shown = date.substr(7, 4) + "/" + (month < 10 ? "0" : "") +
                                std::to_string(month) + "/" + date.substr(0, 2) + " " +
                                date.substr(12, 8);
      ASSERT_EQ(shown, FormatPostTime("yyyy/mm/dd hh:nn:ss",
                                      time_tToDateTime(texts.time, TimeBaseForBias(bias))))
          << t << " " << bias;
    }
  }
}

// What counts as one bad character differs. The pair 85 40 gives a single replacement, but after
// the lone lead byte 81 the space is kept, so the subject reads "a", replacement, space, "b". The
// bytes EF BF BD are U+FFFD in UTF-8; in a header they force an encoded word, in the body they
// stand as they are.
TEST_F(MboxTest, MalformedBytesBecomeReplacementCharacters) {
  PostTexts texts;
  texts.name = "Ta\x85\x40ro";
  texts.subject = "a\x81 b";
  texts.body = "x\xA0y";
  const std::string message = Message(texts);
  EXPECT_EQ(FromAndSubject(message),
            "From: =?UTF-8?B?VGHvv71ybw==?= <taro@example.jp>\nSubject: =?UTF-8?B?Ye+/vSBi?=\n");
  EXPECT_EQ(BodyPart(message), "x\xEF\xBF\xBDy\n");
}

// Rows for names and subjects around the length where the header cuts them. An empty lead means
// that nothing was cut and the body starts with its own text.
struct CutCase {
  const char* name;
  std::string nameText;  // UTF-8
  std::string subjectText;
  std::string lead;  // the lines before the body's own text
};

// The long texts have to stand above kCutCases: globals of one file are initialised from top to
// bottom, and the table copies from them.
const std::string kLongName = [] {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "長い名前";  // 1,200 bytes
  return name;
}();
const std::string kLongSubject = [] {
  std::string subject;
  for (int i = 0; i < 600; ++i) subject += "件名";  // 3,600 bytes
  return subject;
}();
// Every third character of one byte: the words line up only after a word of one character.
const std::string kNameOfQWords = [] {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "aあい";
  return name;
}();

const CutCase kCutCases[] = {
    {"NameOf150JapaneseCharactersStays", kLongName.substr(0, 450), "Hello", ""},
    {"LongerNameIsCut", kLongName, "Hello", "From: " + kLongName + "\n\n"},
    {"NameThatNeedsQWordsIsCut", kNameOfQWords, "Hello", "From: " + kNameOfQWords + "\n\n"},
    {"QuotedNameIsCut", "(" + kLongName, "Hello", "From: (" + kLongName + "\n\n"},
    {"LongSubjectIsCut", "Taro", kLongSubject, "Subject: " + kLongSubject + "\n\n"},
    {"BothCut", kLongName, kLongSubject,
     "From: " + kLongName + "\nSubject: " + kLongSubject + "\n\n"},
};

// The same bytes of a name and a subject read as other characters in another code page: each
// message shows those of its own log, however often the bytes came before.
TEST_F(MboxTest, TextsMetBeforeReadInTheirOwnCodePage) {
  const std::string shiftJis =
      "From: =?UTF-8?B?772w772h?= <taro@example.jp>\nSubject: =?UTF-8?B?772w772h?=\n";
  const std::string eucJp = "From: =?UTF-8?B?5Lqc?= <taro@example.jp>\nSubject: =?UTF-8?B?5Lqc?=\n";
  // The pages alternate, so each is asked for again after the other. Texts remembered by their
  // bytes alone would then show the characters of the wrong page. The fields are references to the
  // two strings above, which outlive the array.
  const struct {
    CodePageId page;
    const std::string& fields;
  } messages[] = {{CodePageId::Cp932, shiftJis},
                  {CodePageId::EucJp, eucJp},
                  {CodePageId::Cp932, shiftJis},
                  {CodePageId::EucJp, eucJp}};
  for (const auto& m : messages) {
    PostTexts texts;
    texts.page = m.page;
    // Two characters of one byte each in one page, a single character of two bytes in the other,
    // so even the lengths of the results differ.
    texts.name = "\xb0\xa1";  // "ｰ｡" in Shift-JIS, "亜" in EUC-JP
    texts.subject = "\xb0\xa1";
    EXPECT_EQ(FromAndSubject(Message(texts)), m.fields);
  }
}

class MboxCuts : public MboxTest, public ::testing::WithParamInterface<CutCase> {};

// mutt shows a name whole up to about 1,000 bytes of encoded words, a subject up to 8 KB: longer
// ones are cut with "…" and written whole at the top of the body.
TEST_P(MboxCuts, LongNamesAndSubjectsCutAndWholeInTheBody) {
  const CutCase& c = GetParam();
  PostTexts texts;
  texts.name = Sjis(c.nameText);
  texts.subject = Sjis(c.subjectText);
  texts.body = "Hi";
  const std::string message = Message(texts);
  // A worker that meets the same texts again writes them as the first time, whole texts too.
  EXPECT_EQ(Message(texts), message);
  const std::string fields = FromAndSubject(message);
  // From "From:" up to the Subject line, folds and address included, because the limit is for the
  // field as it stands in the file.
  const std::string from = fields.substr(0, fields.find("\nSubject:"));
  EXPECT_LE(from.size(), 1000u);
  const std::string body = c.lead + "Hi\n";
  // Which branch runs follows from the lead. The mixed name makes one of 708 bytes, within the 998
  // of an 8bit line, and is compared in full. The long name and the long subject exceed it and are
  // broken by soft breaks, so only the end of the body is compared there.
  if (TransferEncoding(message) == "8bit") {
    EXPECT_EQ(BodyPart(message), body);
  } else {
    // The whole texts are longer than an 8bit line may be.
    EXPECT_EQ(TransferEncoding(message), "quoted-printable");
    EXPECT_GT(c.lead.size(), 998u);
    // The empty line between the whole texts and the body must survive the encoding, or a reader
    // could not tell where the post begins.
    EXPECT_TRUE(BodyPart(message).ends_with("\n\nHi\n")) << BodyPart(message);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MboxCuts, ::testing::ValuesIn(kCutCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Each quote of a name past ASCII stands between encoded words of their own, so 240 bytes of
// "あ"" would take some 1,200 characters: the name is cut so that its field stays within what
// mutt shows whole, on one line after "From: ".
TEST_F(MboxTest, NameOfManyQuotesIsCutToWhatMuttShows) {
  std::string name;
  for (int i = 0; i < 60; ++i) name += "あ\"";
  PostTexts texts;
  texts.name = Sjis(name);
  const std::string message = Message(texts);
  EXPECT_EQ(BodyPart(message), "From: " + name + "\n\nHi\n");
  const std::string from = FromAndSubject(message);
  const std::string first = from.substr(0, from.find('\n'));
  EXPECT_LE(first.size(), 6 + kNameChars);
  EXPECT_GT(first.size(), 900u);  // cut no shorter than it must be
  EXPECT_TRUE(first.starts_with("From: \"=?UTF-8?B?44GC?=\\\"\"\"=?UTF-8?B?44GC?=")) << first;
  EXPECT_EQ(from.substr(first.size()), "\n <taro@example.jp>\nSubject: Hello\n");
}

}  // namespace
}  // namespace quorvel
