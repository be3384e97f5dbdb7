#include "convert/security.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "convert/line_list.h"
#include "convert/options.h"
#include "convert/records.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::ReadFile;
using test::Sjis;
using test::TempDir;
using test::WriteFile;

// Writes down the status texts and log entries the pass reports, and any other call it makes.
class PassRecorder : public RunHost {
 public:
  std::vector<std::string> statuses;
  std::vector<std::string> log;
  std::vector<std::string> others;

  bool Confirm(std::string_view question) override {
    others.push_back("confirm:" + std::string(question));
    return true;
  }
  void ShowError(std::string_view message, FocusTarget) override {
    others.push_back("error:" + std::string(message));
  }
  void ClearLog() override { others.push_back("clear"); }
  void AddLogEntry(std::string_view entry) override { log.emplace_back(entry); }
  void SetStatus(std::string_view text) override { statuses.emplace_back(text); }
  void ReportFailure(std::string_view report) override {
    others.push_back("report:" + std::string(report));
  }
};

struct PassResult {
  std::string saved;
  std::vector<std::string> statuses;
  std::vector<std::string> log;
  std::vector<std::string> others;
};

// Loads `source` from a file, runs the pass over it and saves the list as a run does.
PassResult RunPass(std::string_view source, bool addURL) {
  TempDir dir;
  WriteFile(dir.File("source.log"), source);
  LineList lines;
  LoadLines(dir.File("source.log"), lines);
  TLogRecord fields;
  TConvertOptions options;
  options.ConvertType = TConvertType::ctRemoveSecurity;
  options.AddURL = addURL;
  PassRecorder host;
  RemoveSecurityInfo(lines, fields, options, host);
  SaveLines(lines, dir.File("destination.log"));
  return {ReadFile(dir.File("destination.log")), host.statuses, host.log, host.others};
}

std::string LeftAsIs(int line) {
  return "  " + std::to_string(line) +
         " 行目は発言ではないため、パスワードとＩＰアドレスを除去していません";
}

using Log = std::vector<std::string>;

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
      {"20 fields cut to 16",
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>c16<>c17<>c18<>c19\r\n",
       true, "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n", {}},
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
      {"15 fields without password or address: unchanged, not named",
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14\r\n", false,
       "12<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14\r\n", {}},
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
      {"field 0 of 0 without password or address: unchanged, not named",
       "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n", false,
       "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n", {}},
      {"11 fields, text in field 10: named", "0<>1<>2<>3<>4<>5<>6<>7<>8<>9<>pw\r\n", false,
       "0<>1<>2<>3<>4<>5<>6<>7<>8<>9<>pw\r\n", {LeftAsIs(1)}},
      {"11 fields, field 10 empty: not named", "0<>1<>2<>3<>4<>5<>6<>7<>8<>9<>\r\n", false,
       "0<>1<>2<>3<>4<>5<>6<>7<>8<>9<>\r\n", {}},
      {"a line without separators is unchanged", "hello\r\n", false, "hello\r\n", {}},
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
      {"text after a NUL byte is dropped",
       "1<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\nkept" + std::string(1, '\0') +
           "2<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n",
       false,
       "1<>0<>x<>S<><><>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\nkept\r\n", {}},
      {"an empty source gives an empty destination", "", false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PassResult result = RunPass(c.source, c.addURL);
    EXPECT_EQ(result.saved, c.destination);
    EXPECT_EQ(result.log, c.log);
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
    "0<>0<>x<>S<>m<>u<>N<>y<>B<>1<><><>c12<>c13<>c14<>c15<>\r\n"        // 8 nothing to name
    "hello\n"                                                            // 9 no fields
    "$1F<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>\r\n"  // 10 post
    "0<>1<>2<>3<>4<>5<>6<>7<>8<>9<>pw\r\n"                               // 11 11 fields
    " 12<>0<>x<>S<>m<>u<>N<>y<>B<>1<>pw<>ip<>c12<>c13<>c14<>c15<>c16<>c17";  // 12 post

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
  const Log log = {LeftAsIs(2), LeftAsIs(4), LeftAsIs(5), LeftAsIs(6), LeftAsIs(7), LeftAsIs(11)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PassResult first = RunPass(kMixedSource, c.addURL);
    EXPECT_EQ(first.saved, c.destination);
    EXPECT_EQ(first.log, log);
    EXPECT_EQ(first.others, Log{});

    // A second pass over its own output changes nothing and names the same lines.
    PassResult second = RunPass(first.saved, c.addURL);
    EXPECT_EQ(second.saved, first.saved);
    EXPECT_EQ(second.log, log);
  }
}

TEST(RemoveSecurityInfoTest, LogEntryNamesTwoDigitLineNumbers) {
  std::string source;
  for (int i = 1; i <= 10; ++i) source += "hello\r\n";
  source += "x<>1<>2<>3<>4<>5<>6<>7<>8<>9<>pw<>ip\r\n";
  PassResult result = RunPass(source, false);
  EXPECT_EQ(result.saved, source);
  EXPECT_EQ(result.log, Log{"  11 行目は発言ではないため、パスワードとＩＰアドレスを除去していません"});
}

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
    EXPECT_EQ(RunPass(c.source, false).statuses, c.statuses);
  }
}

}  // namespace
}  // namespace quorvel
