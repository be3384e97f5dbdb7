// quorvel-convert -t html: the pages of a small handmade log byte for byte, what the archive
// never shows, a destination folder that is refused, or kept as it was by a failed or killed
// run, and what killed runs left beside it. Runs over an archive of ours, file by file, are
// tested in html_republish_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <filesystem>
#include <map>
#include <regex>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "cli/archive_tree.h"
#include "cli/cli_run.h"
#include "convert/format_text.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using quorvel::test::CliResult;
using quorvel::test::ExpectSameTree;
using quorvel::test::Fixture;
using quorvel::test::HiddenFiles;
using quorvel::test::InAPrivateMountNamespace;
using quorvel::test::PutBackFromTmpfs;
using quorvel::test::ReadFile;
using quorvel::test::ReadTree;
using quorvel::test::RunConvert;
using quorvel::test::TempDir;
using quorvel::test::TmpfsInPlaceOf;
using quorvel::test::Tree;
using quorvel::test::WhyNoPrivateMount;
using quorvel::test::WithoutHiddenFiles;
using quorvel::test::WriteFile;

using namespace std::string_literals;

// The pages as the repository holds them, with the site's fixed files of the source tree and
// the files of `overlay` in place of theirs.
Tree ExpectedTree(const std::string& overlay) {
  Tree tree = ReadTree(fs::path(QUORVEL_TEST_DATA) / "html/expected");
  for (const char* asset : {"site.css", "search.js", "icon.svg"})
    tree[asset] = ReadFile(std::string(QUORVEL_ASSETS_DIR) + "/" + asset);
  if (!overlay.empty()) {
    for (auto& [name, bytes] : ReadTree(fs::path(QUORVEL_TEST_DATA) / "html" / overlay))
      tree[name] = bytes;
  }
  return tree;
}

// Names in the folder that start with `prefix`: what a run left beside its destination.
std::vector<std::string> EntriesStartingWith(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

std::vector<std::string> EntriesStartingWith(const TempDir& dir, const std::string& prefix) {
  return EntriesStartingWith(dir.Path(), prefix);
}

struct PagesCase {
  const char* name;
  std::vector<std::string> options;
  const char* overlay;  // folder of tests/data/html with the files that differ; "" for none
};

void PrintTo(const PagesCase& row, std::ostream* os) { *os << row.name; }

const PagesCase kPagesCases[] = {
    {"WithoutAddresses", {}, ""},
    {"WithAddresses", {"-a"}, "expected-add-url"},
};

class HtmlPages : public testing::TestWithParam<PagesCase> {};

// Threads with replies three deep, a reply whose parent is missing, a repeated number, a very
// long line, a ring of replies, two months, and hostile names, subjects and bodies.
TEST_P(HtmlPages, AreExactlyTheExpectedOnes) {
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("html/board.log"));
  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), {"-t", "html", "board.log", "site"});
  const CliResult run = RunConvert(dir, args);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectSameTree(ReadTree(dir.Path() / "site"), ExpectedTree(GetParam().overlay));
  EXPECT_TRUE(EntriesStartingWith(dir, ".site").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlPages, testing::ValuesIn(kPagesCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The log of a run and the posts it reads are those of the mail conversion of the same log.
struct LogCase {
  const char* name;
  std::string log;
  std::vector<std::string> options;
  const char* logLine;    // a line the log must hold
  const char* firstPage;  // the page of the log's first post
};

void PrintTo(const LogCase& row, std::ostream* os) { *os << row.name; }

const LogCase kLogCases[] = {
    {"RepeatedNumbers", Fixture("html/board.log"), {}, "  発言番号 00005 が重複しています\n",
     "threads/000/00001.html"},
    {"NulBytes", "1<>0<><>a\0b<><><>n<><>c\0d<>1000000000<><><><><><><>\r\n"s,
     {}, "  1 行目に NUL 文字がありますが、その後ろも変換しています\n", "threads/000/00001.html"},
    {"AByteOrderMark", "\xEF\xBB\xBF" + quorvel::test::Post("1") + quorvel::test::Post("2"),
     {"--encoding", "utf-8"}, "変換終了", "threads/000/00001.html"},
};

class HtmlLog : public testing::TestWithParam<LogCase> {};

TEST_P(HtmlLog, IsTheMailConversionsLog) {
  TempDir dir;
  WriteFile(dir.File("board.log"), GetParam().log);
  std::vector<std::string> html = GetParam().options, mail = GetParam().options;
  html.insert(html.end(), {"-t", "html", "board.log", "site"});
  mail.insert(mail.end(), {"board.log", "site.txt"});
  const CliResult htmlRun = RunConvert(dir, html);
  const CliResult mailRun = RunConvert(dir, mail);
  ASSERT_EQ(htmlRun.status, 0) << htmlRun.err;
  std::string expected = mailRun.out;
  expected.replace(expected.find("site.txt"), 8, "site");
  EXPECT_EQ(htmlRun.out, expected);
  EXPECT_NE(htmlRun.out.find(GetParam().logLine), std::string::npos) << htmlRun.out;
  EXPECT_TRUE(fs::is_regular_file(dir.Path() / "site" / GetParam().firstPage));
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlLog, testing::ValuesIn(kLogCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Character references the board wrote are read as its pages showed them in the archive only;
// every other type keeps the few escapes it decodes, byte for byte.
struct ReferencesCase {
  const char* name;
  std::vector<std::string> options;
  const char* file;  // of the result ("" for the result itself)
  std::vector<std::string> holds;
};

void PrintTo(const ReferencesCase& row, std::ostream* os) { *os << row.name; }

const std::string kReferencesLog =
    "1<>0<><>&quot;S&quot;<><><>&eacute;N<><>&quot;q&quot; &#60;b&#62; &eacute; &amp;lt; "
    "&amp;quot;<>1000000000<><><><><><><>\r\n";

const ReferencesCase kReferencesCases[] = {
    {"Mail", {}, "",
     {"From: &eacute;N\r\nSubject: &quot;S&quot;\r\n",
      "\r\n&quot;q&quot; &#60;b&#62; &eacute; < &quot;\r\n"}},
    {"Nifty", {"-t", "nifty"}, "",
     {"&eacute;N        &quot;S&quot;\r\n", "\r\n&quot;q&quot; &#60;b&#62; &eacute; < &quot;\r\n"}},
    {"Security", {"-t", "security"}, "", {kReferencesLog}},
    {"Mbox", {"-t", "mbox"}, "",
     {"From: \"&eacute;N\" <", "Subject: &quot;S&quot;\n",
      "\n\n&quot;q&quot; &#60;b&#62; &eacute; < &quot;\n"}},
    // On the page '"' is escaped again, "<" too; what the board escaped twice ("&amp;quot;")
    // is read twice, as "&amp;lt;" is by every type.
    {"Archive", {"-t", "html"}, "/threads/000/00001.html",
     {"<title>&quot;S&quot; - board.log</title>", "<span class=\"subject\">&quot;S&quot;</span>",
      "<span class=\"name\">éN</span>",
      "<div class=\"body\">&quot;q&quot; &lt;b&gt; é &lt; &quot;</div>"}},
    {"SearchIndex", {"-t", "html"}, "/search/0001.js",
     {"\"éN\\u001f\\\"S\\\"\\u001f\\\"q\\\" \\u003cb\\u003e é \\u003c \\\"\""}},
};

class HtmlReferences : public testing::TestWithParam<ReferencesCase> {};

TEST_P(HtmlReferences, AreReadInTheArchiveOnly) {
  TempDir dir;
  WriteFile(dir.File("board.log"), kReferencesLog);
  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), {"board.log", "result"});
  const CliResult run = RunConvert(dir, args);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string result = ReadFile(dir.File("result") + GetParam().file);
  for (const std::string& text : GetParam().holds)
    EXPECT_NE(result.find(text), std::string::npos) << text << "\nnot in\n" << result;
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlReferences, testing::ValuesIn(kReferencesCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Numbers past 99999 go by value, as pages show them: a month's posts of one time stand in
// number order, and the numbering is checked in that order (the mail conversion's five-digit
// text order would see a gap between 10000 and 100000).
TEST(HtmlCli, OrdersNumbersPastFiveDigitsByValue) {
  TempDir dir;
  std::string log;
  for (const char* number : {"100001", "99999", "10001", "100002", "10000", "99998", "100000"})
    log += quorvel::test::Post(number);
  WriteFile(dir.File("board.log"), log);
  const CliResult run = RunConvert(dir, {"-t", "html", "board.log", "site"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  発言番号 10001 と 99998 の間が欠落しています\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("10000 と 100000"), std::string::npos) << run.out;
  const std::string month = ReadFile(dir.File("site/months/2001-09.html"));
  std::vector<std::string> order;
  const std::regex row("#p[0-9]+\">([0-9]+)</a></td>");
  for (auto it = std::sregex_iterator(month.begin(), month.end(), row); it != std::sregex_iterator();
       ++it)
    order.push_back((*it)[1].str());
  EXPECT_EQ(order, (std::vector<std::string>{"10000", "10001", "99998", "99999", "100000",
                                             "100001", "100002"}));
}

// The rows of a month's page: the labels of the posts it links, in order.
std::vector<std::string> MonthRows(const std::string& page) {
  std::vector<std::string> labels;
  const std::regex row("#p[0-9]+\">([0-9]+)</a></td>");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator();
       ++it)
    labels.push_back((*it)[1].str());
  return labels;
}

std::vector<std::string> Labels(int first, int last) {
  std::vector<std::string> labels;
  for (int n = first; n <= last; ++n) labels.push_back(quorvel::FiveDigits(n));
  return labels;
}

// A month of 2,001 posts, a minute apart and given out of order: three pages of at most 1,000
// posts by time, each leading to the others; the list of months links the first.
TEST(HtmlCli, SplitsAMonthIntoPagesOfAThousandPosts) {
  TempDir dir;
  std::string log;
  for (int n = 2001; n >= 1; --n)
    log += quorvel::test::Post(std::to_string(n), std::to_string(1000000000 + 60 * n));
  WriteFile(dir.File("board.log"), log);
  ASSERT_EQ(RunConvert(dir, {"-q", "-t", "html", "board.log", "site"}).status, 0);
  const std::string first = ReadFile(dir.File("site/months/2001-09.html"));
  const std::string second = ReadFile(dir.File("site/months/2001-09-2.html"));
  const std::string last = ReadFile(dir.File("site/months/2001-09-3.html"));
  EXPECT_FALSE(fs::exists(dir.Path() / "site/months/2001-09-4.html"));
  EXPECT_EQ(MonthRows(first), Labels(1, 1000));
  EXPECT_EQ(MonthRows(second), Labels(1001, 2000));
  EXPECT_EQ(MonthRows(last), Labels(2001, 2001));
  EXPECT_NE(second.find("<title>2001年09月 (2) - board.log</title>"), std::string::npos);
  EXPECT_NE(second.find("<p class=\"info\">1001〜2000 件目 ・ 投稿時刻の順</p>"), std::string::npos);
  EXPECT_NE(last.find("<p class=\"info\">2001〜2001 件目 ・ 投稿時刻の順</p>"), std::string::npos);
  const std::string pager =
      "<a href=\"2001-09.html\" rel=\"prev\">← 前</a>"
      "<a href=\"2001-09.html\">1</a><span class=\"current\" aria-current=\"page\">2</span>"
      "<a href=\"2001-09-3.html\">3</a><a href=\"2001-09-3.html\" rel=\"next\">次 →</a></nav>\n";
  // Above the table and below it.
  const std::size_t above = second.find("<nav class=\"pages\" aria-label=\"ページ送り (先頭)\">" + pager);
  ASSERT_NE(above, std::string::npos) << second;
  EXPECT_LT(above, second.find("<table>"));
  EXPECT_GT(second.find("<nav class=\"pages\" aria-label=\"ページ送り (末尾)\">" + pager),
            second.find("</table>"));
  EXPECT_NE(last.find("<span class=\"current\" aria-current=\"page\">3</span></nav>"),
            std::string::npos);
  EXPECT_NE(first.find("<nav class=\"pages\" aria-label=\"ページ送り (先頭)\">"
                       "<span class=\"current\" aria-current=\"page\">1</span>"),
            std::string::npos);
  EXPECT_NE(ReadFile(dir.File("site/months.html"))
                .find("<li><a href=\"months/2001-09.html\">2001年09月</a> (2001 件)</li>"),
            std::string::npos);
}

struct PrivacyCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> shown;
  std::vector<std::string> neverShown;
};

void PrintTo(const PrivacyCase& row, std::ostream* os) { *os << row.name; }

const PrivacyCase kPrivacyCases[] = {
    {"AddressesOnlyWithAddUrl",
     {},
     {},
     {"taro@example.jp", "www.example.jp", "secret-pass", "192.0.2.1", "192.0.2.9"}},
    {"PasswordsAndIpAddressesNever",
     {"-a"},
     {"taro@example.jp", "http://www.example.jp/"},
     {"secret-pass", "192.0.2.1", "192.0.2.9"}},
};

class HtmlPrivacy : public testing::TestWithParam<PrivacyCase> {};

TEST_P(HtmlPrivacy, HoldsInEveryFile) {
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("html/board.log"));
  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), {"-t", "html", "board.log", "site"});
  ASSERT_EQ(RunConvert(dir, args).status, 0);
  std::string all;
  for (const auto& [name, bytes] : ReadTree(dir.Path() / "site")) all += bytes;
  for (const std::string& text : GetParam().shown) EXPECT_NE(all.find(text), std::string::npos) << text;
  for (const std::string& text : GetParam().neverShown)
    EXPECT_EQ(all.find(text), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlPrivacy, testing::ValuesIn(kPrivacyCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Posts 1 to 5 with texts of their own, each found nowhere else: 2 replies to 1 and 3 to 2; 5
// replies to 4.
struct HideablePost {
  int number;
  int parent;
  std::vector<std::string> texts;  // subject, e-mail address, URL, name, body
};

const HideablePost kHideablePosts[] = {
    {1, 0, {"一番目の件名", "ichiro-mail@example.jp", "ichiro-url.example.jp", "一郎さん", "最初の本文 zq1body"}},
    {2, 1, {"秘密の件名", "jiro-mail@example.jp", "jiro-url.example.jp", "秘名二郎", "隠す本文 zq2body"}},
    {3, 2, {"返信の件名", "saburo-mail@example.jp", "saburo-url.example.jp", "三郎さん", "二への返信 zq3body"}},
    {4, 0, {"消す親の件名", "shiro-mail@example.jp", "shiro-url.example.jp", "四郎秘", "消す本文 zq4body"}},
    {5, 4, {"四への件名", "goro-mail@example.jp", "goro-url.example.jp", "五郎さん", "四への返信 zq5body"}},
};

std::string HideableLog() {
  std::string log;
  for (const HideablePost& post : kHideablePosts) {
    const std::vector<std::string>& t = post.texts;
    log += quorvel::test::Sjis(std::to_string(post.number) + "<>" + std::to_string(post.parent) +
                               "<><>" + t[0] + "<>" + t[1] + "<>" + t[2] + "<>" + t[3] + "<><>" +
                               t[4] + "<>" + std::to_string(1000000000 + 60 * post.number) +
                               "<>pw<>192.0.2.1<><><><><>\r\n");
  }
  return log;
}

// An archive written with `--hide hide.txt` (and -a, so that addresses would show), over what a
// run with `earlier` wrote before: its hidden posts' texts are in no file, the others' are.
struct HideCase {
  const char* name;
  const char* earlier;  // the hide list of a run before; nullptr: no run before, "": one without
  std::vector<int> hiddenBefore;  // by that run
  const char* list;
  std::vector<int> hidden;
  std::string logLines;  // between the paths and the end line
};

void PrintTo(const HideCase& row, std::ostream* os) { *os << row.name; }

const HideCase kHideCases[] = {
    {"ANewArchive", nullptr, {}, "# requests\n00002\n  4  # by mail\n\n9\n", {2, 4},
     "  発言 2 件を非表示にしました\n  非表示にする発言番号 00009 はどの発言にもありません\n"},
    {"OverAnArchiveWithoutAList", "", {}, "2\n4\n", {2, 4}, "  発言 2 件を非表示にしました\n"},
    {"OverAnArchiveWithAnotherList", "3\n5\n", {3, 5}, "2\n4\n", {2, 4}, "  発言 2 件を非表示にしました\n"},
    {"OverAnArchiveWithALongerList", "4\n", {4}, "1\n2\n4\n", {1, 2, 4}, "  発言 3 件を非表示にしました\n"},
    {"OverAnArchiveWithAnEmptyList", "2\n4\n", {2, 4}, "# none left\n", {}, "  発言 0 件を非表示にしました\n"},
};

class HtmlHide : public testing::TestWithParam<HideCase> {};

// Every file's path and bytes, for a search of the whole folder.
std::string AllOf(const fs::path& folder) {
  std::string all;
  for (const auto& [name, bytes] : ReadTree(folder)) all += name + "\n" + bytes + "\n";
  return all;
}

TEST_P(HtmlHide, LeavesTheTextsOfHiddenPostsInNoFile) {
  const HideCase& row = GetParam();
  TempDir dir;
  WriteFile(dir.File("board.log"), HideableLog());
  if (row.earlier != nullptr) {
    std::vector<std::string> args = {"-q", "-a", "-t", "html", "board.log", "site"};
    if (*row.earlier != '\0') {
      WriteFile(dir.File("earlier.txt"), row.earlier);
      args.insert(args.begin(), {"--hide", "earlier.txt"});
    }
    ASSERT_EQ(RunConvert(dir, args).status, 0);
    // What the run over it must remove is there.
    const std::string before = AllOf(dir.Path() / "site");
    for (const HideablePost& post : kHideablePosts) {
      const bool shown = std::find(row.hiddenBefore.begin(), row.hiddenBefore.end(),
                                   post.number) == row.hiddenBefore.end();
      for (const std::string& text : post.texts)
        EXPECT_EQ(before.find(text) != std::string::npos, shown) << text;
    }
  }
  WriteFile(dir.File("hide.txt"), row.list);
  const CliResult run = RunConvert(dir, {"-a", "--hide", "hide.txt", "-t", "html", "board.log", "site"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "変換元: board.log\n変換先: site\n\n" + row.logLines + "\n変換終了\n\n");
  EXPECT_EQ(run.err, "");

  const std::string all = AllOf(dir.Path() / "site");
  const std::string deleted = "この発言は削除されました";
  for (const HideablePost& post : kHideablePosts) {
    const bool hidden =
        std::find(row.hidden.begin(), row.hidden.end(), post.number) != row.hidden.end();
    for (const std::string& text : post.texts) {
      if (hidden)
        EXPECT_EQ(all.find(text), std::string::npos) << "post " << post.number << ": " << text;
      else
        EXPECT_NE(all.find(text), std::string::npos) << "post " << post.number << ": " << text;
    }
    // In its place in its thread, its replies still under it.
    const std::string root = post.number <= 3 ? "00001" : "00004";
    const std::string page = ReadFile(dir.File("site/threads/000/" + root + ".html"));
    const int depth = post.number == 3 ? 2 : post.parent != 0 ? 1 : 0;
    const std::string tag = "<article class=\"post d" + std::to_string(depth) + "\" id=\"p" +
                            quorvel::FiveDigits(post.number) + "\"";
    const std::size_t own = page.find(tag);
    ASSERT_NE(own, std::string::npos) << tag;
    // After the post before it in the thread.
    if (post.parent != 0) {
      EXPECT_LT(page.find("id=\"p" + quorvel::FiveDigits(post.number - 1) + "\""), own);
    }
    const std::string article = page.substr(own, page.find("</article>", own) - own);
    EXPECT_EQ(article.find("<div class=\"body\">" + deleted + "</div>") != std::string::npos, hidden)
        << article;
    if (post.parent != 0) {
      EXPECT_NE(article.find("<a href=\"#p" + quorvel::FiveDigits(post.parent) +
                             "\" rel=\"parent\">"),
                std::string::npos)
          << article;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlHide, testing::ValuesIn(kHideCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A destination that is no archive of ours, or one that cannot be replaced, set up by `prepare`
// in the test's folder: refused with status 2, and nothing in the folder changes.
struct RefusalCase {
  const char* name;
  void (*prepare)(const TempDir& dir);
  const char* source;
  const char* message;
  const char* destination = "site";
  // A folder that is a file system of its own for the length of the run, when set.
  const char* mounted = nullptr;
};

void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

void MakeArchive(const TempDir& dir) {
  ASSERT_EQ(RunConvert(dir, {"-q", "-t", "html", "board.log", "site"}).status, 0);
}

const RefusalCase kRefusalCases[] = {
    {"AFile", [](const TempDir& dir) { WriteFile(dir.File("site"), "my notes\n"); }, "board.log",
     "はこのプログラムが書いたウェブ書庫ではないため、置き換えません"},
    {"AFolderOfOtherFiles",
     [](const TempDir& dir) {
       fs::create_directory(dir.Path() / "site");
       WriteFile(dir.File("site/index.html"), "<p>my own page</p>\n");
     },
     "board.log", "はこのプログラムが書いたウェブ書庫ではないため、置き換えません"},
    {"AForeignMarker",
     [](const TempDir& dir) {
       fs::create_directory(dir.Path() / "site");
       WriteFile(dir.File("site/.quorvel-archive"), "something else\n");
     },
     "board.log", "はこのプログラムが書いたウェブ書庫ではないため、置き換えません"},
    // The marker must be a file of its own: a run never waits for a pipe's writer, nor reads a
    // device without end, and a link is no marker.
    {"AMarkerThatIsANamedPipe",
     [](const TempDir& dir) {
       fs::create_directory(dir.Path() / "site");
       ASSERT_EQ(::mkfifo(dir.File("site/.quorvel-archive").c_str(), 0600), 0);
     },
     "board.log", "はこのプログラムが書いたウェブ書庫ではないため、置き換えません"},
    {"AMarkerThatIsALinkToADevice",
     [](const TempDir& dir) {
       fs::create_directory(dir.Path() / "site");
       fs::create_symlink("/dev/zero", dir.Path() / "site/.quorvel-archive");
     },
     "board.log", "はこのプログラムが書いたウェブ書庫ではないため、置き換えません"},
    {"AMarkerThatIsALinkToAMarker",
     [](const TempDir& dir) {
       MakeArchive(dir);
       fs::create_directory(dir.Path() / "mine");
       WriteFile(dir.File("mine/notes.txt"), "my notes\n");
       fs::create_symlink("../site/.quorvel-archive", dir.Path() / "mine/.quorvel-archive");
     },
     "board.log", "変換先 mine はこのプログラムが書いたウェブ書庫ではないため、置き換えません", "mine"},
    {"ALinkToAnArchive",
     [](const TempDir& dir) {
       MakeArchive(dir);
       fs::rename(dir.Path() / "site", dir.Path() / "real");
       fs::create_directory_symlink("real", dir.Path() / "site");
     },
     "board.log", "はこのプログラムが書いたウェブ書庫ではないため、置き換えません"},
    {"TheSourceInsideTheArchive",
     [](const TempDir& dir) {
       MakeArchive(dir);
       WriteFile(dir.File("site/board.log"), Fixture("html/board.log"));
     },
     "site/board.log", "変換元ファイルが変換先のフォルダの中にあります"},
    // The new archive is made beside it, on another file system: it could never take its place.
    {"AnArchiveThatIsAMountPoint", MakeArchive, "board.log",
     "変換先 site はマウントポイントで、新しいフォルダと入れ替えられないため、置き換えません", "site",
     "site"},
    // A file system mounted in place of one of the archive's folders is not the archive's to
    // write into or to empty.
    {"AFolderOfTheArchiveThatIsAMountPoint", MakeArchive, "board.log",
     "変換先 site/months は別のファイルシステムのため、ウェブ書庫を更新しません", "site",
     "site/months"},
};

// The files the converter's output is caught in.
Tree WithoutRunOutput(Tree tree) {
  tree.erase("stdout.txt");
  tree.erase("stderr.txt");
  return tree;
}

class HtmlRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(HtmlRefusals, TouchNothing) {
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("html/board.log"));
  GetParam().prepare(dir);
  const Tree before = WithoutRunOutput(ReadTree(dir.Path()));
  // Bounded, so that a refusal that waits fails rather than hangs.
  std::string env = "timeout 60";
  if (const char* mounted = GetParam().mounted) {
    const std::string skip = WhyNoPrivateMount(dir);
    if (!skip.empty()) GTEST_SKIP() << skip;
    env += InAPrivateMountNamespace(TmpfsInPlaceOf(mounted, "4m"), PutBackFromTmpfs(mounted));
  }
  const CliResult run = RunConvert(dir, {"-t", "html", GetParam().source, GetParam().destination}, env);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  ExpectSameTree(WithoutRunOutput(ReadTree(dir.Path())), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlRefusals, testing::ValuesIn(kRefusalCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HtmlCli, ReplacesItsOwnArchiveWhole) {
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("html/board.log"));
  WriteFile(dir.File("small.log"), quorvel::test::Post("1"));
  ASSERT_EQ(RunConvert(dir, {"-q", "-t", "html", "board.log", "site"}).status, 0);
  ASSERT_EQ(RunConvert(dir, {"-q", "-t", "html", "small.log", "site"}).status, 0);
  const Tree site = ReadTree(dir.Path() / "site");
  EXPECT_EQ(site.count("threads/000/00001.html"), 1u);
  EXPECT_EQ(site.count("threads/000/00004.html"), 0u);
  EXPECT_TRUE(EntriesStartingWith(dir, ".site").empty());
}

// An archive of ours in which what is not its own takes the place of one of its files or
// folders: a link (`link`, naming `target`), or, without a target, a folder on a file system of
// its own that holds the files of kept, where the archive has no folder. A run over the archive
// replaces the link, never what the link names; what the other file system holds stays where it
// is, and the log says so. (A file system in place of a folder of the archive is refused.)
struct LinkInArchiveCase {
  const char* name;
  const char* link;
  const char* target;
};

void PrintTo(const LinkInArchiveCase& row, std::ostream* os) { *os << row.name; }

const LinkInArchiveCase kLinkInArchiveCases[] = {
    {"TheThreadsFolder", "site/threads", "../kept"},
    {"AFolderOfThreads", "site/threads/000", "../../kept"},
    {"TheMonthsFolder", "site/months", "../kept"},
    {"APage", "site/index.html", "../kept/notes.txt"},
    {"AFileSystemInAFolderOfThreads", "site/threads/999", nullptr},
};

class HtmlReplacingALinkInTheArchive : public testing::TestWithParam<LinkInArchiveCase> {};

TEST_P(HtmlReplacingALinkInTheArchive, LeavesWhatItNamesAlone) {
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("html/board.log"));
  MakeArchive(dir);
  fs::create_directories(dir.Path() / "kept/inner");
  WriteFile(dir.File("kept/notes.txt"), "my notes\n");
  WriteFile(dir.File("kept/inner/more.txt"), "more notes\n");
  const Tree kept = ReadTree(dir.Path() / "kept");
  const std::string link = GetParam().link;
  fs::remove_all(dir.Path() / link);
  std::string env;
  if (GetParam().target != nullptr) {
    fs::create_symlink(GetParam().target, dir.Path() / link);
  } else {
    const std::string skip = WhyNoPrivateMount(dir);
    if (!skip.empty()) GTEST_SKIP() << skip;
    fs::create_directory(dir.Path() / link);
    // Afterwards kept holds what the mounted file system holds.
    env = InAPrivateMountNamespace(
        "mount -t tmpfs -o size=1m quorvel-test " + link + " && cp -a kept/. " + link + "/",
        "rm -rf kept && mkdir kept && cp -a " + link + "/. kept/");
  }
  const CliResult run = RunConvert(dir, {"-t", "html", "board.log", "site"}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectSameTree(ReadTree(dir.Path() / "kept"), kept);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path() / "site/threads/000/00001.html")));
  EXPECT_TRUE(EntriesStartingWith(dir, ".site").empty());
  if (GetParam().target != nullptr) {
    EXPECT_EQ(run.out.find("残しています"), std::string::npos) << run.out;
  } else {
    // The folder that led to the other file system stays, empty once it is unmounted.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.Path() / link)));
    EXPECT_TRUE(ReadTree(dir.Path() / link).empty());
    EXPECT_NE(run.out.find("  ウェブ書庫の中に別のファイルシステムがマウントされていたため、" + link +
                           " を残しています\n"),
              std::string::npos)
        << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlReplacingALinkInTheArchive,
                         testing::ValuesIn(kLinkInArchiveCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A run that fails, or is killed before its files take their names, over an archive written
// before: the archive stays as it was. A killed run leaves the files it wrote so far under
// hidden names of ours in the archive's folders; the next run removes them, so that repeated
// kills leave one run's, not one each.
struct KeptCase {
  const char* name;
  std::string log;  // the failing runs' log
  std::string env;
  int status;  // as the shell gives it: 128 + the signal for a killed run
  const char* message;
  std::size_t hiddenFilesAtMost;  // left by a killed run, at least one; 0 for none
};

void PrintTo(const KeptCase& row, std::ostream* os) { *os << row.name; }

// Threads of one post each, all with the subject given.
std::string LogOfThreads(int count, const std::string& subject = "subject") {
  std::string log;
  for (int n = 1; n <= count; ++n)
    log += std::to_string(n) + "<>0<><>" + subject +
           "<>e@x<>u.x<>name<><>body<>1000000000<>pw<>192.0.2.1<><><><><>\r\n";
  return log;
}

std::string KilledAt(const char* point) {
  return std::string("LD_PRELOAD='") + QUORVEL_KILL_DURING_SAVE_LIBRARY + "' QUORVEL_KILL_AT=" + point;
}

const KeptCase kKeptCases[] = {
    {"BadPostTime",
     quorvel::test::Post("1") + quorvel::test::Post("2", "abc") + quorvel::test::Post("3"), "", 1,
     "'abc' は整数ではありません.", 0},
    // At the 200th write to a file: about half of the archive's pages are written then.
    {"KilledHalfWay", LogOfThreads(400), KilledAt("write:200"), 128 + SIGKILL, "", 200},
};

class HtmlKeepsThePrevious : public testing::TestWithParam<KeptCase> {};

TEST_P(HtmlKeepsThePrevious, Archive) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  if (!GetParam().env.empty()) GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
#endif
  // One log name for every run: the archive's title is the log's name.
  TempDir dir;
  WriteFile(dir.File("next.log"), Fixture("html/board.log"));
  ASSERT_EQ(RunConvert(dir, {"-q", "-t", "html", "next.log", "site"}).status, 0);
  const Tree before = ReadTree(dir.Path() / "site");
  WriteFile(dir.File("next.log"), GetParam().log);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt));
    const CliResult run = RunConvert(dir, {"-t", "html", "next.log", "site"}, GetParam().env);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    const Tree after = ReadTree(dir.Path() / "site");
    ExpectSameTree(WithoutHiddenFiles(after), before);
    const std::size_t hidden = HiddenFiles(after);
    if (GetParam().hiddenFilesAtMost == 0) {
      EXPECT_EQ(hidden, 0u);
    } else {
      EXPECT_GT(hidden, 0u);
      EXPECT_LE(hidden, GetParam().hiddenFilesAtMost);
    }
    EXPECT_TRUE(EntriesStartingWith(dir, ".site").empty());
  }
  WriteFile(dir.File("next.log"), Fixture("html/board.log"));
  ASSERT_EQ(RunConvert(dir, {"-q", "-t", "html", "next.log", "site"}).status, 0);
  ExpectSameTree(ReadTree(dir.Path() / "site"), before);
  EXPECT_TRUE(EntriesStartingWith(dir, ".site").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlKeepsThePrevious, testing::ValuesIn(kKeptCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Something named as a run's folder beside the destination, made by `prepare` at `path`: a run
// removes it only when it is a folder marked as ours that no live run holds (a live run holds
// its folder locked, as the test does when `locked`). Nothing else in the test's folder changes.
struct BesideCase {
  const char* name;
  const char* path;
  void (*prepare)(const TempDir& dir, const fs::path& path);
  bool removed;
  bool locked = false;
};

void PrintTo(const BesideCase& row, std::ostream* os) { *os << row.name; }

// A copy of the archive at `site`, as a run killed while removing the old archive leaves it.
void CopyOfTheArchive(const TempDir& dir, const fs::path& path) {
  fs::copy(dir.Path() / "site", path, fs::copy_options::recursive);
}

const BesideCase kBesideCases[] = {
    {"AKilledRunsFolder", ".site.new-Ab12Cd", CopyOfTheArchive, true},
    {"AKilledRunsFolderThatHoldsOnlyTheMarker", ".site.new-x",
     [](const TempDir& dir, const fs::path& path) {
       fs::create_directory(path);
       fs::copy_file(dir.Path() / "site/.quorvel-archive", path / ".quorvel-archive");
     },
     true},
    // Links inside go as links; what they name stays.
    {"AKilledRunsFolderWithLinks", ".site.new-Zz9Yy8",
     [](const TempDir& dir, const fs::path& path) {
       CopyOfTheArchive(dir, path);
       fs::create_directory(dir.Path() / "kept");
       WriteFile(dir.File("kept/notes.txt"), "my notes\n");
       fs::remove_all(path / "threads");
       fs::create_directory_symlink("../kept", path / "threads");
       fs::create_symlink("../kept/notes.txt", path / "notes.txt");
     },
     true},
    {"ALiveRunsFolder", ".site.new-Ab12Cd", CopyOfTheArchive, false, true},
    {"AFolderWithoutTheMarker", ".site.new-x",
     [](const TempDir&, const fs::path& path) {
       fs::create_directory(path);
       WriteFile((path / "notes.txt").string(), "my notes\n");
     },
     false},
    {"AFolderWithAForeignMarker", ".site.new-Ab12Cd",
     [](const TempDir& dir, const fs::path& path) {
       CopyOfTheArchive(dir, path);
       WriteFile((path / ".quorvel-archive").string(), "something else\n");
     },
     false},
    {"ALinkToAnArchive", ".site.new-Ab12Cd",
     [](const TempDir& dir, const fs::path& path) {
       CopyOfTheArchive(dir, dir.Path() / "real");
       fs::create_directory_symlink("real", path);
     },
     false},
    {"AFileThatIsAMarker", ".site.new-Ab12Cd",
     [](const TempDir& dir, const fs::path& path) {
       fs::copy_file(dir.Path() / "site/.quorvel-archive", path);
     },
     false},
};

// The tree of the test's folder less the archive in place, which the run replaces.
Tree AroundTheArchive(const TempDir& dir) {
  Tree tree = WithoutRunOutput(ReadTree(dir.Path()));
  std::erase_if(tree, [](const auto& entry) { return entry.first.starts_with("site/"); });
  return tree;
}

class HtmlBesideTheDestination : public testing::TestWithParam<BesideCase> {};

TEST_P(HtmlBesideTheDestination, OnlyKilledRunsFoldersAreRemoved) {
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("html/board.log"));
  MakeArchive(dir);
  const fs::path path = dir.Path() / GetParam().path;
  GetParam().prepare(dir, path);
  Tree expected = AroundTheArchive(dir);
  if (GetParam().removed)
    std::erase_if(expected, [&](const auto& entry) {
      return entry.first == GetParam().path || entry.first.starts_with(GetParam().path + "/"s);
    });
  int held = -1;
  if (GetParam().locked) {
    held = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  }
  // Bounded, so that a run that waits for the lock fails rather than hangs.
  const CliResult run = RunConvert(dir, {"-t", "html", "board.log", "site"}, "timeout 60");
  if (held >= 0) ::close(held);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("残しています"), std::string::npos) << run.out;
  EXPECT_EQ(fs::exists(fs::symlink_status(path)), !GetParam().removed);
  ExpectSameTree(AroundTheArchive(dir), expected);
  EXPECT_TRUE(fs::is_regular_file(dir.Path() / "site/threads/000/00001.html"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlBesideTheDestination, testing::ValuesIn(kBesideCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- A link swapped in during a run ---------------------------------------------------------

// Another user who may write the destination's parent folder swaps a link to `victim` in for
// a folder of the run, again and again while the run writes some thousand pages: the archive
// (`mv site hideout; ln -s victim site`) or its threads folder while a run over it replaces
// every page, or the new folder beside (`.site.new-X`) while a new archive is written and put
// in place. However the swaps fall, nothing of the victim folder is removed and nothing is
// written into it.
enum class Swapped { TheArchive, TheThreadsFolder, TheNewFolder };

struct SwapRaceCase {
  const char* name;
  Swapped swapped;
  bool asNobody;  // the runs as the user nobody (when the test runs as root)
};

void PrintTo(const SwapRaceCase& row, std::ostream* os) { *os << row.name; }

const SwapRaceCase kSwapRaceCases[] = {
    {"TheArchive", Swapped::TheArchive, false},
    {"TheThreadsFolder", Swapped::TheThreadsFolder, false},
    {"TheNewFolder", Swapped::TheNewFolder, false},
    {"TheArchiveAsNobody", Swapped::TheArchive, true},
    {"TheThreadsFolderAsNobody", Swapped::TheThreadsFolder, true},
    {"TheNewFolderAsNobody", Swapped::TheNewFolder, true},
};

// Whether a run over the archive is writing into it: its hidden files are there.
bool HiddenFilesIn(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (quorvel::test::IsHiddenOfOurs(entry.path().filename().string())) return true;
  return false;
}

// Swaps the link in and takes it out again until `done`, once the run writes: once it has made
// its folder beside, or its hidden files in the archive (before, a link is refused by the run's
// first look).
void SwapLinksIn(const fs::path& dir, Swapped swapped, const std::atomic<bool>& done, int& swaps) {
  const fs::path hideout = dir / "hideout";
  while (!done) {
    fs::path swappedOut;
    if (swapped == Swapped::TheNewFolder) {
      const std::vector<std::string> beside = EntriesStartingWith(dir, ".site.new-");
      if (!beside.empty()) swappedOut = dir / beside[0];
    } else if (HiddenFilesIn(dir / "site")) {
      swappedOut = swapped == Swapped::TheArchive ? dir / "site" : dir / "site/threads";
    }
    if (swappedOut.empty()) {
      std::this_thread::yield();
      continue;
    }
    if (::rename(swappedOut.c_str(), hideout.c_str()) == 0) {
      if (::symlink((dir / "victim").c_str(), swappedOut.c_str()) == 0) ++swaps;
      ::usleep(300);
      struct stat info {};
      if (::lstat(swappedOut.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        ::unlink(swappedOut.c_str());
      ::rename(hideout.c_str(), swappedOut.c_str());
    }
    ::usleep(300);
  }
}

class HtmlUnderSwaps : public testing::TestWithParam<SwapRaceCase> {};

TEST_P(HtmlUnderSwaps, TouchesNothingOfTheFolderTheLinkNames) {
  std::string env = "timeout 120";
  if (GetParam().asNobody) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs a program as another user";
    env += " setpriv --reuid=nobody --regid=nogroup --clear-groups";
  }
  int swaps = 0;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt));
    TempDir dir;
    // Other users may write the folder, as a shared one.
    ::chmod(dir.Path().c_str(), 0777);
    WriteFile(dir.File("board.log"), LogOfThreads(3000));
    ASSERT_EQ(RunConvert(dir, {"-q", "-t", "html", "board.log", "site"}, env).status, 0);
    if (GetParam().swapped == Swapped::TheNewFolder)
      fs::remove_all(dir.Path() / "site");
    else
      WriteFile(dir.File("board.log"), LogOfThreads(3000, "changed"));
    fs::create_directory(dir.Path() / "victim");
    ::chmod(dir.File("victim").c_str(), 0777);
    for (int n = 0; n < 50; ++n)
      WriteFile(dir.File("victim/file" + std::to_string(n) + ".txt"), "keep " + std::to_string(n));
    const Tree victim = ReadTree(dir.Path() / "victim");

    std::atomic<bool> done{false};
    int swapsOfRun = 0;
    std::thread swapper(SwapLinksIn, dir.Path(), GetParam().swapped, std::cref(done),
                        std::ref(swapsOfRun));
    const CliResult run = RunConvert(dir, {"-t", "html", "board.log", "site"}, env);
    done = true;
    swapper.join();
    swaps += swapsOfRun;
    // Converted, failed or refused as the swaps fell; never killed by a signal.
    EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 2) << run.status << run.err;
    ExpectSameTree(ReadTree(dir.Path() / "victim"), victim);
    RecordProperty("files_left_run_" + std::to_string(attempt),
                   static_cast<int>(ReadTree(dir.Path() / "victim").size()));
  }
  RecordProperty("swaps", swaps);
  // The swaps were tried: otherwise the test showed nothing.
  EXPECT_GT(swaps, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlUnderSwaps, testing::ValuesIn(kSwapRaceCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The same swap made at one chosen point of the run, by another user's hand in the converter
// (swap_in_a_link.c): the run notices it, says so and follows nothing; the victim keeps
// everything. A run over an archive stops there, and the pages it put in place so far are
// whole and lead to pages that are there: once the keeper has put the archive back, the next
// run makes it the archive of the log. Removing what killed runs left beside stops at the
// swap, and the run goes on. The next run removes what is ours of what was left, and leaves
// the links.
struct SwapMomentCase {
  const char* name;
  const char* at;          // where the swap falls (QUORVEL_SWAP_AT)
  const char* path;        // the folder swapped then (QUORVEL_SWAP_PATH), or nullptr
  bool overAnArchive;      // else the destination is missing: a new archive
  bool killedRunsFolder;   // a killed run's folder beside, which the run removes first
  int status;
  std::string out;         // what the log says of it (a regular expression)
  std::string err;         // what the error says (a regular expression), or ""
};

void PrintTo(const SwapMomentCase& row, std::ostream* os) { *os << row.name; }

// The log line of a removal that stopped at `where`, below the folder beside.
std::string StoppedAt(const std::string& where) {
  return "  \\./\\.site\\.new-" + where + " が別のものに置き換えられていたため、削除をやめました\n";
}

// The error of a run over an archive that found `path` swapped.
std::string SwappedInTheArchive(const std::string& path) {
  return "quorvel-convert: 変換先 " + path +
         " が変換の間に別のものに置き換えられたため、ウェブ書庫の更新をやめました\\.\n";
}

const SwapMomentCase kSwapMomentCases[] = {
    {"TheArchiveAsAPageTakesItsName", "renamed:1", "site", true, false, 1, "",
     SwappedInTheArchive("site")},
    {"TheThreadsFolderAsAPageTakesItsName", "renamed:1", "site/threads", true, false, 1, "",
     SwappedInTheArchive("site/threads")},
    {"TheArchiveAsAFileIsRemoved", "unlinked:1", "site", true, false, 1, "",
     SwappedInTheArchive("site")},
    {"AFolderOfThreadsAsAFileIsRemoved", "unlinked:1", "site/threads/000", true, false, 1, "",
     SwappedInTheArchive("site/threads/000")},
    // `mv .site.new-X x; ln -s victim .site.new-X`: the link that took the destination's name
    // is taken back out of it.
    {"TheNewFolderJustBeforeItTakesTheName", "new-folder", nullptr, false, false, 1, "",
     "quorvel-convert: 変換先 site か \\./\\.site\\.new-\\w{6} が変換の間に別のものに置き換えられた"
     "ため、新しいウェブ書庫を置けませんでした\\.\n"},
    {"AKilledRunsFolderBetweenListingAndRemoving", "listed:10", nullptr, true, true, 0,
     StoppedAt("Ab12Cd/threads/000"), ""},
    {"AKilledRunsFolderAsTheRemovalEntersIt", "descended:1", nullptr, true, true, 0,
     StoppedAt("Ab12Cd/threads"), ""},
};

class HtmlAtASwap : public testing::TestWithParam<SwapMomentCase> {};

TEST_P(HtmlAtASwap, StopsThereAndFollowsNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
#endif
  const SwapMomentCase& row = GetParam();
  TempDir dir;
  WriteFile(dir.File("board.log"), LogOfThreads(300));
  MakeArchive(dir);
  if (row.killedRunsFolder) CopyOfTheArchive(dir, dir.Path() / ".site.new-Ab12Cd");
  if (!row.overAnArchive) fs::remove_all(dir.Path() / "site");
  fs::create_directory(dir.Path() / "victim");
  for (int n = 0; n < 50; ++n)
    WriteFile(dir.File("victim/file" + std::to_string(n) + ".txt"), "keep " + std::to_string(n));
  const Tree victim = ReadTree(dir.Path() / "victim");
  // Fewer threads, each page changed: pages take their names and files are removed, in the
  // archive's folder and in its folders of threads.
  WriteFile(dir.File("board.log"), LogOfThreads(100, "changed"));
  ASSERT_EQ(RunConvert(dir, {"-q", "-t", "html", "board.log", "fresh"}).status, 0);
  const Tree fresh = ReadTree(dir.Path() / "fresh");

  std::string env = std::string("LD_PRELOAD='") + QUORVEL_SWAP_IN_A_LINK_LIBRARY +
                    "' QUORVEL_SWAP_AT=" + row.at + " QUORVEL_SWAP_VICTIM='" + dir.File("victim") + "'";
  if (row.path != nullptr) env += " QUORVEL_SWAP_PATH='" + dir.File(row.path) + "'";
  const CliResult run = RunConvert(dir, {"-t", "html", "board.log", "site"}, env);
  EXPECT_EQ(run.status, row.status) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex(row.out))) << run.out;
  EXPECT_TRUE(std::regex_match(run.err, std::regex(row.err))) << run.err;
  ExpectSameTree(ReadTree(dir.Path() / "victim"), victim);

  if (row.path != nullptr) {
    // A link where the archive was is refused.
    if (row.path == "site"s) {
      EXPECT_EQ(RunConvert(dir, {"-q", "-t", "html", "board.log", "site"}).status, 2);
    }
    // The keeper puts the folder back: the run's pages are whole, every link of theirs leads to
    // a page, nothing of the run is left under a hidden name.
    const fs::path swapped = dir.Path() / row.path;
    fs::remove(swapped);
    fs::rename(swapped.string() + ".moved", swapped);
    const Tree stopped = ReadTree(dir.Path() / "site");
    EXPECT_EQ(quorvel::test::PagesNotWhole(stopped), std::vector<std::string>{});
    EXPECT_EQ(quorvel::test::BrokenLinks(stopped), std::vector<std::string>{});
    EXPECT_EQ(HiddenFiles(stopped), 0u);
  } else if (row.status == 0) {
    ExpectSameTree(ReadTree(dir.Path() / "site"), fresh);
  } else {
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Path() / "site")));
  }

  // The next run makes the archive of the log; links to the victim left beside stay links.
  const CliResult next = RunConvert(dir, {"-q", "-t", "html", "board.log", "site"});
  ASSERT_EQ(next.status, 0) << next.err;
  ExpectSameTree(ReadTree(dir.Path() / "site"), fresh);
  ExpectSameTree(ReadTree(dir.Path() / "victim"), victim);
  for (const std::string& name : EntriesStartingWith(dir, ".site"))
    EXPECT_TRUE(fs::is_symlink(dir.Path() / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlAtASwap, testing::ValuesIn(kSwapMomentCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A folder of someone else's put in the archive's place while a run over it writes: the run
// stops before any page takes its name, and leaves both folders as they were.
TEST(HtmlCli, AFolderPutInTheArchivesPlaceDuringTheRunIsLeftAlone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
#endif
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("html/board.log"));
  MakeArchive(dir);
  const Tree old = ReadTree(dir.Path() / "site");
  WriteFile(dir.File("board.log"), LogOfThreads(20));
  const CliResult run =
      RunConvert(dir, {"-t", "html", "board.log", "site"},
                 std::string("LD_PRELOAD='") + QUORVEL_SWAP_IN_A_LINK_LIBRARY + "' QUORVEL_SWAP_AT=foreign");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quorvel-convert: 変換先 site が変換の間に別のものに置き換えられたため、"
                     "ウェブ書庫の更新をやめました.\n");
  ExpectSameTree(ReadTree(dir.Path() / "site"), Tree{{"other.txt", "another run's archive\n"}});
  ExpectSameTree(ReadTree(dir.Path() / "site.moved"), old);
  EXPECT_TRUE(EntriesStartingWith(dir, ".site").empty());
}

// Two runs into the same new destination: the later one keeps the archive that the first put
// there, says so, and removes its own folder.
TEST(HtmlCli, ANewDestinationThatAnotherRunCreatedFirstIsKept) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
#endif
  TempDir dir;
  WriteFile(dir.File("board.log"), quorvel::test::Post("1"));
  const CliResult run =
      RunConvert(dir, {"-t", "html", "board.log", "site"},
                 std::string("LD_PRELOAD='") + QUORVEL_SWAP_IN_A_LINK_LIBRARY + "' QUORVEL_SWAP_AT=created");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "quorvel-convert: 変換先 site はこの変換の間に別の変換が先に作成したため、置き換えません.\n");
  ExpectSameTree(ReadTree(dir.Path() / "site"), Tree{{"other.txt", "another run's archive\n"}});
  EXPECT_TRUE(EntriesStartingWith(dir, ".site").empty());
}

TEST(HtmlCli, ExtensionBatchNamesAFolderPerLog) {
  TempDir dir;
  WriteFile(dir.File("a.log"), quorvel::test::Post("1"));
  WriteFile(dir.File("b.log"), quorvel::test::Post("2"));
  const CliResult run = RunConvert(dir, {"-q", "-t", "html", "--ext", "html", "a.log", "b.log"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(dir.Path() / "a.html/threads/000/00001.html"));
  EXPECT_TRUE(fs::is_regular_file(dir.Path() / "b.html/threads/000/00002.html"));
  EXPECT_TRUE(fs::is_regular_file(dir.Path() / "b.html/index.html"));
}

TEST(HtmlCli, OpenStartsTheProgramWithTheIndexPage) {
  TempDir dir;
  WriteFile(dir.File("a.log"), quorvel::test::Post("1"));
  WriteFile(dir.File("record.sh"), "#!/bin/sh\nprintf '%s' \"$1\" > \"${0%/*}/opened.tmp\"\n"
                                   "mv \"${0%/*}/opened.tmp\" \"${0%/*}/opened.txt\"\n");
  fs::permissions(dir.Path() / "record.sh", fs::perms::owner_all);
  const CliResult run = RunConvert(
      dir, {"-q", "-t", "html", "--open", "--program", dir.File("record.sh"), "a.log", "site"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The program is not waited for: its record appears when it has run.
  for (int tries = 0; tries < 1000 && !fs::exists(dir.Path() / "opened.txt"); ++tries)
    ::usleep(10000);
  EXPECT_EQ(ReadFile(dir.File("opened.txt")), "site/index.html");
}

TEST(HtmlCli, RefusesAnotherOutputEncoding) {
  TempDir dir;
  WriteFile(dir.File("a.log"), quorvel::test::Post("1"));
  const CliResult run = RunConvert(dir, {"-t", "html", "--output-encoding", "cp932", "a.log", "site"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("UTF-8 only"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.Path() / "site"));
}

}  // namespace
