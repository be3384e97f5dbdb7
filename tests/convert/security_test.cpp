/*
 * Runs the pass that empties the password and address fields of a log and, unless AddURL is set,
 * the e-mail and URL fields too. RunPass takes a source through a file, a LineList,
 * RemoveSecurityInfo and SaveLines, with PassRecorder as the host; the tests then compare the
 * saved bytes, the log entries and the status texts. Two rules run through the tables: a line that
 * is no post keeps its bytes apart from its line end, and a line that may still hold a secret is
 * named by its number in the log.
 */
#include "convert/security.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "convert/line_list.h"
#include "convert/options.h"
#include "convert/records.h"
#include "security_log.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::LeftAsIs;
using test::MoreLinesToLookAt;
using test::MoreThanSixteenFields;
using test::ReadFile;
using test::SeparatorInACharacter;
using test::Sjis;
using test::TempDir;
using test::WriteFile;

// Writes down the status texts and log entries the pass reports, and any other call it makes.
class PassRecorder : public RunHost {
 public:
  // Kept apart by kind of call, so that a test can compare one kind alone; the order between the
  // kinds is lost.
  std::vector<std::string> statuses;
  std::vector<std::string> log;
  // Calls that the pass is not expected to make, each with its kind in front. Tests compare this
  // list with an empty one.
  std::vector<std::string> others;

  // Answering yes lets a pass that asks go on to its end, and the question still shows up in
  // `others`.
  bool Confirm(std::string_view question) override {
    others.push_back("confirm:" + std::string(question));
    return true;
  }
  void ShowError(std::string_view message, FocusTarget) override {
    others.push_back("error:" + std::string(message));
  }
  void ClearLog() override { others.push_back("clear"); }
  // The entry comes as a view, whose characters may be gone after the call, so a string of its own
  // is stored.
  void AddLogEntry(std::string_view entry) override { log.emplace_back(entry); }
  void SetStatus(std::string_view text) override { statuses.emplace_back(text); }
  void ReportFailure(std::string_view report) override {
    others.push_back("report:" + std::string(report));
  }
};

// Holds its own strings, because the host and the directory object they come from are local to
// RunPass.
struct PassResult {
  std::string saved;
  std::vector<std::string> statuses;
  std::vector<std::string> log;
  std::vector<std::string> others;
};

// Loads `source` from a file, runs the pass over it and saves the list as a run does.
PassResult RunPass(std::string_view source, bool addURL, CodePageId codePage = CodePageId::Cp932,
                   std::optional<CodePageId> outputEncoding = std::nullopt) {
  TempDir dir;
  WriteFile(dir.File("source.log"), source);
  LineList lines;
  // Must be the code page that goes into the options below, since both describe the same bytes.
  LoadLines(dir.File("source.log"), lines, codePage);
  TLogRecord fields;
  TConvertOptions options;
  options.ConvertType = TConvertType::ctRemoveSecurity;
  options.AddURL = addURL;
  options.CodePage = codePage;
  // SaveLines gets the list without the options, so whatever this choice changes must already be
  // in the list when the pass returns. The rows on the byte order mark depend on that.
  options.OutputEncoding = outputEncoding;
  PassRecorder host;
  // Changes `lines` in place, so it stands between loading and saving. `fields` is a work list
  // that the caller lends.
  RemoveSecurityInfo(lines, fields, options, host);
  SaveLines(lines, dir.File("destination.log"));
  // The result is built before the locals are destroyed, so the file is read while `dir` still
  // exists.
  return {ReadFile(dir.File("destination.log")), host.statuses, host.log, host.others};
}

using Log = std::vector<std::string>;

// Fields count from 0: e-mail is 4, URL 5, password 10 and address 11. In a post, 10 and 11 are
// emptied and their separators stay, so "1<>pw<>ip<>c12" becomes "1<><><>c12"; without AddURL,
// "S<>m<>u<>N" becomes "S<><><>N" as well. Lines that are no post are not rewritten, and one "<>"
// in their bytes is enough to have them named, even with nothing in fields 10 and 11 or with the
// separator inside a character.
TEST(RemoveSecurityInfoTest, LinesOfTheDestination) {
  const struct {
    const char* what;
    std::string source;
    bool addURL;
    std::string destination;
    Log log;
  } cases[] = {
      {"post: password, address, e-mail and URL emptied",
       "12<>0<>x<>Subject<>taro@example.jp<>example.jp/~taro/<>Taro<>y<>Body<br>more<>"
       "1000000000<>secret<>192.0.2.1<>c12<>c13<>c14<>c15<>\r\n",
       false,
       "12<>0<>x<>Subject<><><>Taro<>y<>Body<br>more<>1000000000<><><>c12<>c13<>c14<>c15<>\r\n",
       {}},
      {"post with AddURL: e-mail and URL kept",
       "12<>0<>x<>Subject<>taro@example.jp<>example.jp/~taro/<>Taro<>y<>Body<br>more<>"
       "1000000000<>secret<>192.0.2.1<>c12<>c13<>c14<>c15<>\r\n",
       true,
       "12<>0<>x<>Subject<>taro@example.jp<>example.jp/~taro/<>Taro<>y<>Body<br>more<>"
       "1000000000<><><>c12<>c13<>c14<>c15<>\r\n",
       {}},
      {"Shift-JIS post: other fields byte for byte",
       Sjis("12<>0<><>表示テスト<>taro@example.jp<>example.jp/<>名前<><>ソ本文<br>二行目<>"
            "1000000000<>秘密<>192.0.2.1<><><><><>\r\n"),
       false,
       Sjis("12<>0<><>表示テスト<><><>名前<><>ソ本文<br>二行目<>1000000000<><><><><><><>\r\n"),
       {}},
      {"16 fields without a final separator get it",
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15\r\n", false,
       "12<>0<>x<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n", {}},
      {"15 fields and a final separator count as 16, field 15 empty",
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>\r\n", false,
       "12<>0<>x<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<><>\r\n", {}},
      {"20 fields cut to 16, named: its fields may have shifted",
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>c16<>c17<>c18<>c19\r\n",
       true, "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n",
       {MoreThanSixteenFields(1)}},
      {"17 fields, the last one empty: the final separator, not named",
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n", true,
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n", {}},
      {"17 fields, the last one not empty: named",
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>c16\r\n", true,
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n",
       {MoreThanSixteenFields(1)}},
      {"18 fields, the last two empty: named",
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<><>\r\n", true,
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n",
       {MoreThanSixteenFields(1)}},
      {"field 0 with a leading space is rewritten and kept as it is",
       " 12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n", false,
       " 12<>0<>x<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n", {}},
      {"hexadecimal field 0 is rewritten and kept as it is",
       "$1F<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n", false,
       "$1F<>0<>x<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n", {}},
      {"negative field 0 is a post",
       "-3<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n", true,
       "-3<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n", {}},
      {"two posts with one number: both rewritten, both kept in place",
       "7<>0<>first<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n"
       "7<>0<>second<>S<>m<>u<>N<>y<>B<>2<>pw2<>ip2<>c12<>c13<>c14<>c15<>\r\n",
       false,
       "7<>0<>first<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n"
       "7<>0<>second<>S<><><>N<>y<>B<>2<><><>c12<>c13<>c14<>c15<>\r\n",
       {}},
      {"15 fields: unchanged, named in the log",
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14\r\n", false,
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14\r\n", {LeftAsIs(1)}},
      {"15 fields without password or address: unchanged, named for its separators",
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14\r\n", false,
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14\r\n", {LeftAsIs(1)}},
      {"an empty line is unchanged", "\r\n", false, "\r\n", {}},
      {"field 0 of 0: unchanged, named",
       "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n", false,
       "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n", {LeftAsIs(1)}},
      {"field 0 of abc, address only: unchanged, named",
       "abc<>0<>x<>S<>m<>u<>N<>y<>B<>1<><>ip<>c12<>c13<>c14<>c15<>\r\n", false,
       "abc<>0<>x<>S<>m<>u<>N<>y<>B<>1<><>ip<>c12<>c13<>c14<>c15<>\r\n", {LeftAsIs(1)}},
      {"field 0 with a trailing space, password only: unchanged, named",
       "12 <>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<><>c12<>c13<>c14<>c15<>\r\n", false,
       "12 <>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<><>c12<>c13<>c14<>c15<>\r\n", {LeftAsIs(1)}},
      {"empty field 0: unchanged, named",
       "<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n", false,
       "<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n", {LeftAsIs(1)}},
      {"field 0 of 0 without password or address: unchanged, named for its separators",
       "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n", false,
       "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n", {LeftAsIs(1)}},
      {"11 fields, text in field 10: named", "0<>1<>2<>3<>4<>5<>6<>7<>8<>9<>pw\r\n", false,
       "0<>1<>2<>3<>4<>5<>6<>7<>8<>9<>pw\r\n", {LeftAsIs(1)}},
      {"11 fields, field 10 empty: named, a secret may stand elsewhere",
       "0<>1<>2<>3<>4<>5<>6<>7<>8<>9<>\r\n", false, "0<>1<>2<>3<>4<>5<>6<>7<>8<>9<>\r\n",
       {LeftAsIs(1)}},
      {"one separator alone: named", "<>\r\n", false, "<>\r\n", {LeftAsIs(1)}},
      {"a line without separators is unchanged", "hello\r\n", false, "hello\r\n", {}},
      {"full-width brackets are no separator", Sjis("見出し＜＞本文\r\n"), false,
       Sjis("見出し＜＞本文\r\n"), {}},
      {"a separator only inside a character: named", "hello\x81<>\r\n", false,
       "hello\x81<>\r\n", {LeftAsIs(1)}},
      {"a lead byte hides a separator: 15 fields, unchanged, named",
       "12<>0<>x<>S\x81<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15\r\n", false,
       "12<>0<>x<>S\x81<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15\r\n", {LeftAsIs(1)}},
      {"LF and CR line ends become CR LF, the last line gets one",
       "1<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\n"
       "text\r"
       "2<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>",
       false,
       "1<>0<>x<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n"
       "text\r\n"
       "2<>0<>x<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n",
       {}},
      {"a NUL byte is text: its line goes on behind it, no post, named",
       "1<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\nkept" + std::string(1, '\0') +
           "2<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n",
       false,
       "1<>0<>x<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\nkept" + std::string(1, '\0') +
           "2<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n",
       {LeftAsIs(2)}},
      {"a NUL inside a field of a post: rewritten with the byte kept",
       "1<>0<>x<>S<>m<>u<>N<>y<>B" + std::string(1, '\0') +
           "B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n",
       false,
       "1<>0<>x<>S<><><>N<>y<>B" + std::string(1, '\0') + "B<>1<><><>c12<>c13<>c14<>c15<>\r\n",
       {}},
      {"an empty source gives an empty destination", "", false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PassResult result = RunPass(c.source, c.addURL);
    // Compares the whole file, so line ends and the fields that must stay are checked along with
    // the emptied ones.
    EXPECT_EQ(result.saved, c.destination);
    EXPECT_EQ(result.log, c.log);
    // Even with lines left as they are, the pass must not ask, show an error, clear the log or
    // report a failure.
    EXPECT_EQ(result.others, Log{});
  }
}

// Twelve lines with every kind of line, and LF, CR and CR LF line ends.
const std::string kMixedSource =
    "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n"   // 1 post
    "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14\n"            // 2 15 fields
    "\r"                                                                 // 3 empty
    "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n"    // 4 number 0
    "abc<>0<>x<>S<>m<>u<>N<>y<>B<>1<><>ip<>c12<>c13<>c14<>c15<>\n"      // 5 abc
    "12 <>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<><>c12<>c13<>c14<>c15<>\r\n"    // 6 trailing space
    "<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n"     // 7 empty number
    "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n"        // 8 no secret seen
    "hello\n"                                                            // 9 no fields
    "$1F<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n"  // 10 post
    "0<>1<>2<>3<>4<>5<>6<>7<>8<>9<>pw\r\n"                               // 11 11 fields
    " 12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>c16<>c17";  // 12 18 fields

TEST(RemoveSecurityInfoTest, MixedLogNamesLinesLeftAsTheyAreInAscendingOrder) {
  const struct {
    const char* what;
    bool addURL;
    std::string destination;
  } cases[] = {
      {"AddURL off", false,
       "12<>0<>x<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n"
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14\r\n"
       "\r\n"
       "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n"
       "abc<>0<>x<>S<>m<>u<>N<>y<>B<>1<><>ip<>c12<>c13<>c14<>c15<>\r\n"
       "12 <>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<><>c12<>c13<>c14<>c15<>\r\n"
       "<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n"
       "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n"
       "hello\r\n"
       "$1F<>0<>x<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n"
       "0<>1<>2<>3<>4<>5<>6<>7<>8<>9<>pw\r\n"
       " 12<>0<>x<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n"},
      {"AddURL on", true,
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n"
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14\r\n"
       "\r\n"
       "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n"
       "abc<>0<>x<>S<>m<>u<>N<>y<>B<>1<><>ip<>c12<>c13<>c14<>c15<>\r\n"
       "12 <>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<><>c12<>c13<>c14<>c15<>\r\n"
       "<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n"
       "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n"
       "hello\r\n"
       "$1F<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n"
       "0<>1<>2<>3<>4<>5<>6<>7<>8<>9<>pw\r\n"
       " 12<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n"},
  };
  const Log log = {LeftAsIs(2), LeftAsIs(4), LeftAsIs(5),  LeftAsIs(6),
                   LeftAsIs(7), LeftAsIs(8), LeftAsIs(11), MoreThanSixteenFields(12)};
  // Rewritten to 16 fields, line 12 is no longer named in the second pass.
  const Log secondLog(log.begin(), log.end() - 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PassResult first = RunPass(kMixedSource, c.addURL);
    EXPECT_EQ(first.saved, c.destination);
    EXPECT_EQ(first.log, log);
    EXPECT_EQ(first.others, Log{});

    // A second pass over its own output changes nothing and names the lines left as they are.
    PassResult second = RunPass(first.saved, c.addURL);
    EXPECT_EQ(second.saved, first.saved);
    EXPECT_EQ(second.log, secondLog);
  }
}

TEST(RemoveSecurityInfoTest, LogEntryNamesTwoDigitLineNumbers) {
  std::string source;
  // Lines without a separator are not named, so these ten just move the next line to number 11.
  for (int i = 1; i <= 10; ++i) source += "hello\r\n";
  // No post for two reasons: it has twelve fields, and its field 0 is a hexadecimal prefix without
  // digits.
  source += "x<>1<>2<>3<>4<>5<>6<>7<>8<>9<>pw<>ip\r\n";
  PassResult result = RunPass(source, false);
  EXPECT_EQ(result.saved, source);
  // Spelled out instead of built with LeftAsIs, which pins the exact wording and the two spaces
  // before the number.
  EXPECT_EQ(result.log, Log{"  11 行目は発言ではないため、パスワードとＩＰアドレスを除去していません"});
}

// The line numbers that the log names, whatever it says of them.
std::set<int> NamedLines(const Log& log) {
  std::set<int> named;
  for (const std::string& entry : log) {
    std::size_t end = entry.find(" 行目");
    // stoi skips the spaces in front, so "  11 行目" gives 11. An entry without the marker must be
    // passed over: substr would return all of it, and stoi throws when the text does not start
    // with a number.
    if (end != std::string::npos) named.insert(std::stoi(entry.substr(0, end)));
  }
  return named;
}

// A post as the board writes it, with a password, an IP address and an e-mail address; `body`
// and `name` may carry the damage.
std::string BoardPost(std::string_view name, std::string_view body) {
  // The password stands in field 10 and the address in field 11. A separator inside `name` moves
  // both: with "a<>b" the time is in field 10, "PW" in 11 and the address in 12, where a pass that
  // empties 10 and 11 does not reach it.
  return test::Joined({"7", "0", "", "subject", "mail@example.jp", "www.example.jp/", name, "",
                       body, "1000000000", "PW", "10.0.0.1", "", "", "", ""});
}

// The pass works by position, so damage that moves fields can leave a secret behind. In Shift-JIS
// a body ending in 0x81 takes in the separator and the time behind it; "PW" then stands in field 9
// and is not emptied, hence the entry. In EUC-JP and UTF-8 the separator still splits, the fields
// keep their places and no entry is due. A CR leaves two lines of nine fields each, both too short
// for a post, with the password in the second.
TEST(RemoveSecurityInfoTest, EveryLineThatMayKeepASecretIsNamed) {
  const struct {
    const char* what;
    CodePageId codePage;
    std::string source;
    Log log;
  } cases[] = {
      {"a CR inside a post splits it: both halves named", CodePageId::Cp932,
       BoardPost("name", "part1\rpart2") + "\r\n", {LeftAsIs(1), LeftAsIs(2)}},
      {"a CR LF inside a post splits it too", CodePageId::Utf8,
       BoardPost("name", "part1\r\npart2") + "\r\n", {LeftAsIs(1), LeftAsIs(2)}},
      {"UTF-8: a lead byte before a separator is cut there, all removed", CodePageId::Utf8,
       BoardPost("name", "cut\xe3") + "\r\n", {}},
      {"UTF-8: two such bytes, all removed", CodePageId::Utf8,
       BoardPost("name\xe3", "cut\xe3") + "\r\n", {}},
      {"UTF-8: a two-byte lead and a four-byte lead", CodePageId::Utf8,
       BoardPost("name\xc3", "cut\xf0") + "\r\n", {}},
      {"EUC-JP: a lead byte before a separator is cut there, all removed", CodePageId::EucJp,
       BoardPost("name", "cut\xa4") + "\r\n", {}},
      {"EUC-JP: two such bytes, all removed", CodePageId::EucJp,
       BoardPost("name\xa4", "cut\x8f") + "\r\n", {}},
      {"Shift-JIS: a lead byte takes the separator, 16 fields: named", CodePageId::Cp932,
       BoardPost("name", "cut\x81") + "\r\n", {SeparatorInACharacter(1)}},
      {"Shift-JIS: two such bytes, 15 fields, no post: named", CodePageId::Cp932,
       BoardPost("name\x81", "cut\x81") + "\r\n", {LeftAsIs(1)}},
      {"Shift-JIS: a lead byte in a field after the password", CodePageId::Cp932,
       test::Joined({"7", "0", "", "s", "m@x", "u", "n", "", "b", "1000000000", "PW", "10.0.0.1",
                     "c\x9f", "", "", ""}) + "\r\n",
       {SeparatorInACharacter(1)}},
      {"an extra field before field 10: named", CodePageId::Cp932,
       BoardPost("a<>b", "body") + "\r\n", {MoreThanSixteenFields(1)}},
      {"an extra field in UTF-8 too", CodePageId::Utf8, BoardPost("a<>b", "body") + "\r\n",
       {MoreThanSixteenFields(1)}},
      {"an extra field and no final separator", CodePageId::Cp932,
       "7<>0<><>s<>m@x<>u<>a<>b<><>body<>1000000000<>PW<>10.0.0.1<>c12<>c13<>c14<>c15\r\n",
       {MoreThanSixteenFields(1)}},
      {"a sound post among damaged ones is not named", CodePageId::Cp932,
       BoardPost("name", "fine") + "\r\n" + BoardPost("name", "part1\rpart2") + "\r\n" +
           BoardPost("name", "fine") + "\r\n" + BoardPost("a<>b", "body") + "\r\n",
       {LeftAsIs(2), LeftAsIs(3), MoreThanSixteenFields(5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The log must be the same for both settings; what changes is whether the e-mail address may
    // stay.
    for (bool addURL : {false, true}) {
      PassResult result = RunPass(c.source, addURL, c.codePage);
      EXPECT_EQ(result.log, c.log);
      // No line of the result holds the password or the address unless the log names it; nor
      // the e-mail address when it was to be removed.
      const std::set<int> named = NamedLines(result.log);
      std::istringstream saved(result.saved);
      std::string line;
      // Saved lines end in CR LF and getline cuts at the LF, so `number` counts like the line
      // numbers in the log. The CR left at the end of `line` does not affect the searches.
      for (int number = 1; std::getline(saved, line); ++number) {
        SCOPED_TRACE("line " + std::to_string(number) + ": " + line);
        // A named line may still hold the password or the address, so it is exempt from the
        // searches below.
        if (named.count(number)) continue;
        EXPECT_EQ(line.find("PW"), std::string::npos);
        EXPECT_EQ(line.find("10.0.0.1"), std::string::npos);
        // With AddURL on, the address is meant to stay in the post, so finding it would be no
        // failure.
        if (!addURL) {
          EXPECT_EQ(line.find("mail@example.jp"), std::string::npos);
        }
      }
    }
  }
}

// The log names at most twenty lines and then gives the number of the others in one entry. Twenty
// and twenty-one lie on either side of that limit; a thousand leaves 1000 - 20 = 980 to count.
TEST(RemoveSecurityInfoTest, ManyDoubtfulLinesNameTheFirstTwentyAndCountTheRest) {
  const struct {
    const char* what;
    int doubtful;
    std::string countLine;  // empty: none
  } cases[] = {
      {"twenty: all named", 20, ""},
      {"twenty-one: one counted", 21, MoreLinesToLookAt(1)},
      {"a thousand", 1000, MoreLinesToLookAt(980)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Sound posts between posts split by a CR (two lines that are no post) and posts with an
    // extra field, taking turns.
    std::string source;
    Log expected;
    // Applies the same limit to the expected entries: calls after the twentieth add nothing, so
    // the loop below can name each doubtful line it writes.
    auto name = [&expected](std::string entry) {
      if (expected.size() < 20) expected.push_back(std::move(entry));
    };
    // Lines written so far, counted as the loader will see them: a post split by a CR counts as
    // two.
    int line = 0;
    int produced = 0;
    for (bool split = true; produced < c.doubtful; split = !split) {
      source += BoardPost("name", "sound") + "\r\n";
      ++line;
      // A split post yields two doubtful lines, so it is used when at least two are still wanted.
      // For 1000, 666 turns of two and one by turns give 999; the next turn would split, but one
      // line is left, and a post with an extra field fills it exactly.
      if (split && c.doubtful - produced >= 2) {
        source += BoardPost("name", "part1\rpart2") + "\r\n";
        // `line` already includes the sound post just written, so the two halves are the next two
        // numbers.
        name(LeftAsIs(line + 1));
        name(LeftAsIs(line + 2));
        line += 2;
        produced += 2;
      } else {
        source += BoardPost("a<>b", "body") + "\r\n";
        name(MoreThanSixteenFields(line + 1));
        line += 1;
        produced += 1;
      }
    }
    // Added directly and not through `name`, which would drop it, as the list already holds twenty
    // entries.
    if (!c.countLine.empty()) expected.push_back(c.countLine);
    EXPECT_EQ(RunPass(source, false).log, expected);
  }
}

TEST(RemoveSecurityInfoTest, ByteOrderMarkOfAUtf8LogStaysInFront) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::optional<CodePageId> none;
  const struct {
    const char* what;
    std::string source;
    std::optional<CodePageId> outputEncoding;
    std::string destination;
    Log log;
  } cases[] = {
      {"a post in line 1 is rewritten behind the mark", bom + BoardPost("n", "b") + "\r\n", none,
       bom + "7<>0<><>subject<><><>n<><>b<>1000000000<><><><><><><>\r\n", {}},
      {"the same with UTF-8 asked for by name", bom + BoardPost("n", "b") + "\r\n",
       CodePageId::Utf8, bom + "7<>0<><>subject<><><>n<><>b<>1000000000<><><><><><><>\r\n", {}},
      {"a rewritten line that grows keeps the mark",
       bom + "7<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15\r\n", none,
       bom + "7<>0<>x<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n", {}},
      {"a line 1 that is no post keeps the mark and its bytes", bom + "title<>board\r\n", none,
       bom + "title<>board\r\n", {LeftAsIs(1)}},
      {"an empty line 1", bom + "\r\n" + BoardPost("n", "b") + "\r\n", none,
       bom + "\r\n7<>0<><>subject<><><>n<><>b<>1000000000<><><><><><><>\r\n", {}},
      {"written in Shift-JIS, the mark is left out", bom + BoardPost("n", "b") + "\r\n",
       CodePageId::Cp932, "7<>0<><>subject<><><>n<><>b<>1000000000<><><><><><><>\r\n", {}},
      {"no mark, none added", BoardPost("n", "b") + "\r\n", none,
       "7<>0<><>subject<><><>n<><>b<>1000000000<><><><><><><>\r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The source is read as UTF-8 in each row, so the rows differ in the output encoding alone.
    PassResult result = RunPass(c.source, false, CodePageId::Utf8, c.outputEncoding);
    EXPECT_EQ(result.saved, c.destination);
    EXPECT_EQ(result.log, c.log);
  }
  // In a Shift-JIS log the same bytes are text of field 0: no post, left as it is.
  PassResult sjis = RunPass(bom + BoardPost("n", "b") + "\r\n", false);
  // RunPass uses Shift-JIS unless told otherwise, so here the bytes of the mark belong to field 0,
  // which is then no integer.
  EXPECT_EQ(sjis.saved, bom + BoardPost("n", "b") + "\r\n");
  EXPECT_EQ(sjis.log, Log{LeftAsIs(1)});
}

// The text is the number of lines still to come, set once for each line after it is counted off:
// twelve lines give 11 down to 0, and one line gives just "0". The count covers lines of every
// kind, also empty ones and those that are no post. An empty source has no line, so no status is
// set, not even "0".
TEST(RemoveSecurityInfoTest, StatusLineCountsDownToZero) {
  const struct {
    const char* what;
    std::string source;
    Log statuses;
  } cases[] = {
      {"empty source: nothing walked", "", {}},
      {"one line", "hello", {"0"}},
      {"twelve lines", kMixedSource,
       {"11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The exact list is compared, so a skipped or repeated number fails as well as a wrong last
    // one.
    EXPECT_EQ(RunPass(c.source, false).statuses, c.statuses);
  }
}

}  // namespace
}  // namespace quorvel
