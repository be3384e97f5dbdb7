// The file of every type in each output encoding: the file of the log's own code page converted
// whole, characters the target cannot hold as "?" and counted in the log, byte limits taken in
// the log's code page before the conversion.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_run.h"
#include "convert/date_time.h"
#include "convert/recording_host.h"
#include "platform/code_page.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::RecordingHost;
using test::RecordingOpener;

// Every character here is held by all three code pages.
const std::vector<std::vector<std::string>> kPosts = {
    {"1", "0", "", "はじめまして", "taro@example.jp", "www.example.jp/~taro/", "山田太郎",
     "#000000", "こんにちは。<br>よろしく &amp; どうぞ", "1000000000", "pw", "192.0.2.1"},
    {"2", "1", "", "Re: はじめまして", "", "", "佐藤花子", "#000000", "&lt;掲示板&gt; のルール",
     "1000003600", "pw", "192.0.2.2"},
    {"5", "1", "", "Re: ｶﾀｶﾅ", "hanako@example.jp", "", "ｹﾞｽﾄ", "", "半角ｶﾅ※と全角", "1000007200",
     "", ""},
    {"5", "1", "", "Re: ｶﾀｶﾅ", "hanako@example.jp", "", "ｹﾞｽﾄ", "", "半角ｶﾅ※と全角", "1000007200",
     "", ""},
    {"123456", "2", "", "六桁", "", "", "管理人", "", "最後", "1000010800", "pw", ""},
};

// Encode yields no value if the page lacks a character. That marks the test as failed but lets it
// go on with an empty string, so text passed here must exist in the page asked for.
std::string Encoded(CodePageId page, const std::string& utf8) {
  auto bytes = CodePage::Get(page).Encode(utf8);
  if (!bytes) ADD_FAILURE() << "cannot encode " << utf8;
  return bytes.value_or("");
}

// The log in the given code page: a heading line that is no post, then the posts.
std::string Log(CodePageId page, const std::vector<std::vector<std::string>>& posts) {
  // This line has no separator and so cannot pass as a post; it is there to be dropped.
  std::string log = Encoded(page, "掲示板ログ v1") + "\r\n";
  for (const auto& post : posts) {
    // Posts may be given with fewer than 16 fields; the missing ones are written empty. Each field
    // gets its separator, the last one too, so a post given with 12 fields ends in four empty
    // ones.
    for (std::size_t i = 0; i < 16; ++i) {
      log += i < post.size() ? Encoded(page, post[i]) : "";
      log += "<>";
    }
    log += "\r\n";
  }
  return log;
}

// ICU's conversion of a whole file, as iconv would do it.
std::string IcuConverted(const std::string& bytes, CodePageId from, CodePageId to) {
  // Four bytes for each input byte is more than these conversions need: half-width katakana grows
  // most, from one byte in Shift_JIS to three in UTF-8. The 16 extra bytes leave room for ICU's
  // terminating zero.
  std::string out(bytes.size() * 4 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  // ucnv_convert takes the target converter before the source, the reverse of this function's own
  // parameters. It returns the length of the converted text, to which the buffer is then cut.
  const int32_t length = ucnv_convert(CodePage::Get(to).IcuName(), CodePage::Get(from).IcuName(),
                                      out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                      static_cast<int32_t>(bytes.size()), &status);
  // Too small a buffer also shows up here, as ICU reports an overflow through the status.
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Holds the contents rather than a path, because a second run in the same test uses the same file
// names again.
struct RunResult {
  std::vector<std::string> logEntries;
  std::string file;
};

class OutputEncodingTest : public ::testing::Test {
 protected:
  // A run of the type with --add-url (and --adjust-title when asked) on the log.
  RunResult Run(const std::string& log, CodePageId logPage, std::optional<CodePageId> output,
                std::optional<TConvertType> type, bool adjustTitle = false) {
    TConvertOptions options;
    options.SrcFile = dir_.File("board.log");
    options.DstFile = dir_.File("board.out");
    options.ConvertType = type;
    options.AddURL = true;
    options.AdjustTitle = adjustTitle;
    options.ForumID = "NIF00123";
    options.CodePage = logPage;
    options.OutputEncoding = output;
    options.TimeZoneBias = test::kJapanBias;
    test::WriteFile(options.SrcFile, log);
    RecordingHost host;
    RecordingOpener opener(host);
    EXPECT_EQ(ConvertRun(options, host, opener), RunOutcome::Converted);
    return {host.Only("log:"), test::ReadFile(options.DstFile)};
  }

  test::TempDir dir_;
};

struct EncodingCase {
  std::optional<TConvertType> type;
  CodePageId log;
  CodePageId output;
};

// A short name made of letters only, as it goes into the names of the tests.
std::string PageName(CodePageId page) {
  return page == CodePageId::Cp932 ? "Cp932" : page == CodePageId::EucJp ? "EucJp" : "Utf8";
}

// Four types times three log pages times three output pages make 36 cases. In 12 of them both
// pages are the same, and there the bytes must come out untouched.
std::vector<EncodingCase> AllCases() {
  std::vector<EncodingCase> cases;
  const std::optional<TConvertType> types[] = {TConvertType::ctMail, TConvertType::ctNifty,
                                               TConvertType::ctRemoveSecurity, std::nullopt};
  const CodePageId pages[] = {CodePageId::Cp932, CodePageId::EucJp, CodePageId::Utf8};
  for (auto type : types)
    for (CodePageId log : pages)
      for (CodePageId output : pages) cases.push_back({type, log, output});
  return cases;
}

class EachTypeAndEncoding : public OutputEncodingTest,
                            public ::testing::WithParamInterface<EncodingCase> {};

// The same log is run twice, with and without an output encoding, and ICU converts the first file
// to give the expectation for the second. This holds only because every character of the posts
// exists in all three pages; otherwise ICU's own substitutes would enter the comparison.
TEST_P(EachTypeAndEncoding, TheDefaultFileConvertedWhole) {
  const EncodingCase& c = GetParam();
  const std::string log = Log(c.log, kPosts);
  const RunResult plain = Run(log, c.log, std::nullopt, c.type);
  const RunResult converted = Run(log, c.log, c.output, c.type);
  // The log's own code page asked for by name writes the bytes as they are.
  EXPECT_EQ(converted.file,
            c.output == c.log ? plain.file : IcuConverted(plain.file, c.log, c.output));
  // Nothing had to be replaced: the same log entries.
  EXPECT_EQ(converted.logEntries, plain.logEntries);
}

INSTANTIATE_TEST_SUITE_P(Cases, EachTypeAndEncoding, ::testing::ValuesIn(AllCases()),
                         [](const auto& param_info) {
                           const EncodingCase& c = param_info.param;
                           std::string type = !c.type                            ? "Sorted"
                                              : *c.type == TConvertType::ctMail  ? "Mail"
                                              : *c.type == TConvertType::ctNifty ? "Nifty"
                                                                                 : "Security";
                           return type + "From" + PageName(c.log) + "To" + PageName(c.output);
                         });

// A log whose first name holds bytes that may have no counterpart in the output page, and the
// message this should add.
struct ReplacedCase {
  const char* name;
  CodePageId log;
  std::string rawName;  // the name field's bytes, in the log's code page
  CodePageId output;
  std::optional<TConvertType> type;
  std::string entry;  // the extra log entry, or empty for none
};

const ReplacedCase kReplacedCases[] = {
    {"EmojiAndAccentToShiftJis", CodePageId::Utf8, "caf\xc3\xa9 \xf0\x9f\x98\x80",
     CodePageId::Cp932, TConvertType::ctMail, "  変換できない文字 2 個を ? にしました"},
    {"SupplementaryKanjiToShiftJis", CodePageId::EucJp, "\x8f\xb0\xa1", CodePageId::Cp932,
     TConvertType::ctNifty, "  変換できない文字 1 個を ? にしました"},
    {"SecurityKeepsNamesAndCountsThem", CodePageId::Utf8, "\xf0\x9f\x98\x80", CodePageId::EucJp,
     TConvertType::ctRemoveSecurity, "  変換できない文字 1 個を ? にしました"},
    {"MalformedBytesToUtf8", CodePageId::Cp932, "a\x81 b", CodePageId::Utf8, std::nullopt,
     "  変換できない文字 1 個を U+FFFD にしました"},
    {"MalformedBytesToEucJp", CodePageId::Cp932, "a\x81 b\x85\x40", CodePageId::EucJp,
     TConvertType::ctMail, "  変換できない文字 2 個を ? にしました"},
    // ICU's EUC-JP has places for them that other programs refuse.
    {"Cp932ExtensionsToEucJp", CodePageId::Cp932, "\x87\x40\xfb\xfc\xfa\xb1\x87\x54",
     CodePageId::EucJp, TConvertType::ctNifty, "  変換できない文字 4 個を ? にしました"},
    {"EucJpBytesThatBeginNoCharacterToUtf8", CodePageId::EucJp, "a\x85\x9f b", CodePageId::Utf8,
     TConvertType::ctMail, "  変換できない文字 2 個を U+FFFD にしました"},
    {"SameCodePageReplacesNothing", CodePageId::Cp932, "a\x81 b", CodePageId::Cp932,
     TConvertType::ctMail, ""},
};

class ReplacedCharacters : public OutputEncodingTest,
                           public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(ReplacedCharacters, CountedInAnEntryAfterTheSave) {
  const ReplacedCase& c = GetParam();
  std::string log = Log(c.log, kPosts);
  // The first post's name becomes the raw bytes; the others are all convertible.
  const std::string name = Encoded(c.log, "山田太郎");
  // The name occurs in the first post alone, so find lands there. The replacement is done on
  // encoded bytes because some of the raw names are malformed and could not go through Encoded.
  log.replace(log.find(name), name.size(), c.rawName);
  const RunResult plain = Run(log, c.log, std::nullopt, c.type);
  const RunResult converted = Run(log, c.log, c.output, c.type);
  // The plain run reads the same altered log, so its messages are the right base and differ by the
  // one extra entry at most. There must be at least one entry, as the new one goes in before the
  // last.
  std::vector<std::string> expected = plain.logEntries;
  // The entry comes after what the pass logged and before the end line.
  if (!c.entry.empty()) expected.insert(expected.end() - 1, c.entry);
  EXPECT_EQ(converted.logEntries, expected);
  // EF BF BD is U+FFFD in UTF-8. The C1 controls are C2 followed by 80 to 9F there, so each byte
  // after a C2 has to be A0 or above.
  if (c.output == CodePageId::Utf8) {
    EXPECT_NE(converted.file.find("\xef\xbf\xbd"), std::string::npos);
    // Nothing unreadable became a C1 control (U+0080 to U+009F).
    for (std::size_t at = 0; (at = converted.file.find('\xc2', at)) != std::string::npos; ++at)
      EXPECT_GE(static_cast<unsigned char>(converted.file[at + 1]), 0xA0) << at;
  } else if (c.output != c.log) {
    // A question mark proves a replacement: the posts contain none, and its code is not used as a
    // second byte in Shift_JIS or EUC-JP.
    EXPECT_NE(converted.file.find('?'), std::string::npos);
  } else {
    EXPECT_EQ(converted.file, plain.file);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplacedCharacters, ::testing::ValuesIn(kReplacedCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct LimitCase {
  const char* name;
  std::string postName;
  std::string subject;
  std::string heading;  // UTF-8
};

// The limits are 16 and 40 bytes of Shift_JIS. Ten kanji are 20 bytes there and eight fit,
// although those eight take 24 bytes in the UTF-8 file; cutting after the conversion would keep
// only five. A two-kanji name is 4 bytes and gets 12 spaces, plus the separating one. Half-width
// katakana takes one byte each, so 16 of the 20 remain.
const LimitCase kLimitCases[] = {
    {"NameCutAtSixteenShiftJisBytes", "山田太郎花子一郎次郎", "件名",
     "00001/00001 NIF00123  山田太郎花子一郎 件名\r\n"},
    {"SubjectCutAtFortyShiftJisBytes", "Taro", "あいうえおかきくけこさしすせそたちつてとなにぬねの",
     "00001/00001 NIF00123  Taro             あいうえおかきくけこさしすせそたちつてと\r\n"},
    {"PaddedToSixteenShiftJisBytes", "太郎", "件名",
     "00001/00001 NIF00123  太郎             件名\r\n"},
    {"HalfWidthKatakanaCountsOneByte", "ｹﾞｽﾄｹﾞｽﾄｹﾞｽﾄｹﾞｽﾄｹﾞｽﾄ", "件名",
     "00001/00001 NIF00123  ｹﾞｽﾄｹﾞｽﾄｹﾞｽﾄｹﾞｽﾄ 件名\r\n"},
};

class ByteLimits : public OutputEncodingTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ByteLimits, TakenInTheLogsCodePageThenConverted) {
  const LimitCase& c = GetParam();
  const std::vector<std::vector<std::string>> posts = {
      {"1", "0", "", c.subject, "", "", c.postName, "", "body", "1000000000"}};
  const RunResult result = Run(Log(CodePageId::Cp932, posts), CodePageId::Cp932, CodePageId::Utf8,
                               TConvertType::ctNifty, true);
  // Takes the first line with its line feed. If there were none, npos + 1 would be 0 and the empty
  // text would fail the comparison.
  EXPECT_EQ(result.file.substr(0, result.file.find('\n') + 1), c.heading);
}

INSTANTIATE_TEST_SUITE_P(Cases, ByteLimits, ::testing::ValuesIn(kLimitCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quorvel
