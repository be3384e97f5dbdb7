// quorvel-convert -t html with --title, --base-url and --noindex: what every page's head and
// header carry, the feed and the sitemap written only for an archive served at a known address
// (and removed when it no longer is), and the options refused before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli/archive_tree.h"
#include "cli/cli_run.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using quorvel::test::CliResult;
using quorvel::test::Fixture;
using quorvel::test::ReadTree;
using quorvel::test::RunConvert;
using quorvel::test::TempDir;
using quorvel::test::Tree;
using quorvel::test::WriteFile;

struct RefusalCase {
  const char* name;
  std::vector<std::string> options;
  const char* message;
};

void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

const RefusalCase kRefusalCases[] = {
    {"FtpBaseURL", {"-t", "html", "--base-url", "ftp://example.jp/"},
     "--base-url 'ftp://example.jp/' is no http:// or https:// address"},
    {"JavascriptBaseURL", {"-t", "html", "--base-url", "javascript:alert(1)"}, "is no http://"},
    {"BaseURLWithoutHost", {"-t", "html", "--base-url", "https:///board/"}, "is no http://"},
    {"BaseURLWithAQuery", {"-t", "html", "--base-url", "https://example.jp/?page=1"}, "without ?"},
    {"BaseURLWithASpace", {"-t", "html", "--base-url", "https://example.jp/a b/"}, "is no http://"},
    {"EmptyTitle", {"-t", "html", "--title", ""}, "--title needs a UTF-8 text"},
    {"TitleNotUtf8", {"-t", "html", "--title", "\x82\xA0"}, "--title needs a UTF-8 text"},
    {"TitleOfAMailConversion", {"--title", "掲示板"}, "options of -t html only"},
    {"NoIndexOfAnMbox", {"-t", "mbox", "--noindex"}, "options of -t html only"},
    {"BaseURLBeforeTheType", {"--base-url", "https://example.jp/", "-t", "nifty"},
     "options of -t html only"},
};

class HtmlSiteOptionRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(HtmlSiteOptionRefusals, WriteNothing) {
  TempDir dir;
  WriteFile(dir.File("board.log"), quorvel::test::Post("1"));
  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), {"board.log", "result"});
  const CliResult run = RunConvert(dir, args);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(dir.Path() / "result"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlSiteOptionRefusals, testing::ValuesIn(kRefusalCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The pages of the tree, by path.
std::vector<std::string> PagesOf(const Tree& tree) {
  std::vector<std::string> pages;
  for (const auto& entry : tree)
    if (entry.first.ends_with(".html")) pages.push_back(entry.first);
  return pages;
}

// "" for a page in the archive's folder, "../" a folder below it, ...
std::string RootOf(const std::string& page) {
  std::string root;
  for (const char c : page)
    if (c == '/') root += "../";
  return root;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

struct HeadCase {
  const char* name;
  std::vector<std::string> options;
  bool noindex;
  bool feed;
};

void PrintTo(const HeadCase& row, std::ostream* os) { *os << row.name; }

const HeadCase kHeadCases[] = {
    {"Neither", {}, false, false},
    {"NoIndex", {"--noindex"}, true, false},
    {"BaseURL", {"--base-url", "https://example.jp/board"}, false, true},
    {"Both", {"--noindex", "--base-url", "https://example.jp/board/"}, true, true},
};

class HtmlHeadLines : public testing::TestWithParam<HeadCase> {};

TEST_P(HtmlHeadLines, AreOnEveryPage) {
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("html/board.log"));
  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), {"-q", "-t", "html", "board.log", "site"});
  const CliResult run = RunConvert(dir, args);
  ASSERT_EQ(run.status, 0) << run.err;
  const Tree tree = ReadTree(dir.Path() / "site");
  const std::vector<std::string> pages = PagesOf(tree);
  ASSERT_GT(pages.size(), 10u);
  for (const std::string& page : pages) {
    const std::string& bytes = tree.at(page);
    const std::string head = bytes.substr(0, bytes.find("</head>"));
    EXPECT_EQ(Count(head, "<meta name=\"robots\" content=\"noindex\">\n"), GetParam().noindex ? 1u : 0u)
        << page;
    EXPECT_EQ(Count(head, "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"" +
                              RootOf(page) + "feed.xml\" title=\"board.log\">\n"),
              GetParam().feed ? 1u : 0u)
        << page;
    EXPECT_EQ(Count(bytes, "robots"), GetParam().noindex ? 1u : 0u) << page;
  }
  EXPECT_EQ(tree.count("feed.xml"), GetParam().feed ? 1u : 0u);
  EXPECT_EQ(tree.count("sitemap.xml"), GetParam().feed ? 1u : 0u);
  if (GetParam().feed) {
    EXPECT_NE(tree.at("sitemap.xml").find("<loc>https://example.jp/board/threads/000/00001.html</loc>"),
              std::string::npos);
    EXPECT_EQ(Count(tree.at("sitemap.xml"), "<loc>"), pages.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlHeadLines, testing::ValuesIn(kHeadCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HtmlSiteOptions, TheTitleNamesEveryPage) {
  TempDir dir;
  WriteFile(dir.File("board.log"), Fixture("html/board.log"));
  const CliResult run =
      RunConvert(dir, {"-q", "-t", "html", "--title", "テスト掲示板 <&>", "board.log", "site"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Tree tree = ReadTree(dir.Path() / "site");
  const std::string title = "テスト掲示板 &lt;&amp;&gt;";
  EXPECT_NE(tree.at("index.html").find("<title>" + title + "</title>"), std::string::npos);
  EXPECT_NE(tree.at("threads/000/00001.html").find("<title>はじめまして - " + title + "</title>"),
            std::string::npos);
  for (const std::string& page : PagesOf(tree)) {
    EXPECT_NE(tree.at(page).find("class=\"home\">" + title + "</a>"), std::string::npos) << page;
    EXPECT_EQ(tree.at(page).find("board.log"), std::string::npos) << page;
  }
}

struct FileIdentity {
  ino_t inode = 0;
  std::int64_t changed = 0;  // ctime in nanoseconds
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return {};
  return {status.st_ino, static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 +
                             status.st_ctim.tv_nsec};
}

// Republished, the feed and the sitemap are files of the archive like its pages: kept as they
// are while their bytes stay, written when they change, removed when no address is given.
TEST(HtmlSiteOptions, FeedAndSitemapComeAndGoWithTheBaseURL) {
  TempDir dir;
  const std::string log = quorvel::test::Post("1", "1000000000") + quorvel::test::Post("2", "1000003600");
  WriteFile(dir.File("board.log"), log);
  const std::vector<std::string> served = {"-q", "-t", "html", "--base-url", "https://example.jp/",
                                           "board.log", "site"};
  ASSERT_EQ(RunConvert(dir, served).status, 0);
  const fs::path feed = dir.Path() / "site/feed.xml", sitemap = dir.Path() / "site/sitemap.xml";
  const FileIdentity feedBefore = IdentityOf(feed), sitemapBefore = IdentityOf(sitemap);
  ASSERT_NE(feedBefore.inode, 0u);

  ASSERT_EQ(RunConvert(dir, served).status, 0);
  EXPECT_EQ(IdentityOf(feed), feedBefore);
  EXPECT_EQ(IdentityOf(sitemap), sitemapBefore);

  // A post more: a new feed, and a sitemap that names its new thread.
  WriteFile(dir.File("board.log"), log + quorvel::test::Post("3", "1000007200"));
  ASSERT_EQ(RunConvert(dir, served).status, 0);
  EXPECT_NE(IdentityOf(feed), feedBefore);
  EXPECT_NE(quorvel::test::ReadFile(sitemap.string()).find("threads/000/00003.html"),
            std::string::npos);

  ASSERT_EQ(RunConvert(dir, {"-q", "-t", "html", "board.log", "site"}).status, 0);
  EXPECT_FALSE(fs::exists(feed));
  EXPECT_FALSE(fs::exists(sitemap));
  EXPECT_EQ(quorvel::test::ReadFile(dir.File("site/index.html")).find("feed.xml"), std::string::npos);

  ASSERT_EQ(RunConvert(dir, served).status, 0);
  EXPECT_TRUE(fs::is_regular_file(feed));
  EXPECT_TRUE(fs::is_regular_file(sitemap));
}

}  // namespace
