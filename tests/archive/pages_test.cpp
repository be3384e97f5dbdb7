// The links between the index pages, and between the pages of a month: every page reaches the
// first and the last page and the pages near it, however many there are.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "archive/pages.h"
#include "archive/thread_tree.h"

namespace {

using quorvel::PostKey;
using quorvel::archive::BuildThreadTree;
using quorvel::archive::AppendMonthPageEnd;
using quorvel::archive::AppendMonthPageStart;
using quorvel::archive::IndexPage;
using quorvel::archive::MonthPagePlace;
using quorvel::archive::ShownPost;
using quorvel::archive::SiteInfo;

struct PagerCase {
  const char* name;
  std::size_t page, pages;  // page 0 is the first
  // The labels of the pager in order: a number with "*" is the page itself, "…" a gap.
  std::string labels;
};

const PagerCase kPagerCases[] = {
    {"OnePageHasNone", 0, 1, ""},
    {"FewPagesAllShown", 1, 3, "← 1 2* 3 →"},
    {"TheFirstOfMany", 0, 120, "1* 2 3 4 5 … 120 →"},
    {"TheMiddleOfAThousand", 600, 1203, "← 1 … 597 598 599 600 601* 602 603 604 605 … 1203 →"},
    {"TheLastOfAThousand", 1202, 1203, "← 1 … 1199 1200 1201 1202 1203*"},
    // A gap of a single page shows that page instead.
    {"AGapOfOnePage", 6, 13, "← 1 2 3 4 5 6 7* 8 9 10 11 12 13 →"},
    {"GapsOfTwoPages", 7, 15, "← 1 … 4 5 6 7 8* 9 10 11 12 … 15 →"},
};

void PrintTo(const PagerCase& row, std::ostream* os) { *os << row.name; }

// The pager's labels, from the first <nav class="pages"> of the page.
std::string PagerLabels(const std::string& page) {
  const std::size_t begin = page.find("<nav class=\"pages\"");
  if (begin == std::string::npos) return "";
  const std::size_t end = page.find("</nav>", begin);
  std::string labels;
  for (std::size_t at = page.find('>', begin) + 1; at < end;) {
    const std::size_t tag = page.find('<', at);
    const std::size_t close = page.find('>', tag);
    const std::string element = page.substr(tag, close + 1 - tag);
    if (element.starts_with("</")) {
      at = close + 1;
      continue;
    }
    const std::size_t textEnd = page.find('<', close);
    std::string text = page.substr(close + 1, textEnd - close - 1);
    if (text == "← 新しい順に前" || text == "← 前") text = "←";
    if (text == "次 →") text = "→";
    if (element.find("current") != std::string::npos) text += "*";
    if (!labels.empty()) labels += ' ';
    labels += text;
    at = textEnd;
  }
  return labels;
}

// The first pager of the page as it stands, or the last; "" for none.
std::string PagerMarkup(const std::string& page, bool last = false) {
  const std::size_t begin =
      last ? page.rfind("<nav class=\"pages\"") : page.find("<nav class=\"pages\"");
  if (begin == std::string::npos) return "";
  return page.substr(begin, page.find("</nav>", begin) + 6 - begin);
}

std::string IndexPageOf(const PagerCase& row) {
  SiteInfo site;
  site.Title = "board.log";
  const std::vector<PostKey> keys;
  return IndexPage(site, BuildThreadTree(keys), keys, std::vector<ShownPost>(), row.page,
                   row.pages);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

class IndexPager : public testing::TestWithParam<PagerCase> {};

TEST_P(IndexPager, LeadsToTheEndsAndTheNearPages) {
  EXPECT_EQ(PagerLabels(IndexPageOf(GetParam())), GetParam().labels);
}

// A month's pages, before their table and after it: the index pager's markup, with the month's
// pages in place of the index pages.
TEST_P(IndexPager, IsTheMarkupOfTheMonthsPagers) {
  SiteInfo site;
  site.Title = "board.log";
  const MonthPagePlace place{"2001-09", GetParam().page, GetParam().pages,
                             GetParam().page * 1000, 1000};
  std::string start, end;
  AppendMonthPageStart(start, site, place, "2001-08", "2001-10");
  AppendMonthPageEnd(end, place);
  const auto asMonths = [](std::string markup) {
    ReplaceAll(markup, "\"index.html\"", "\"2001-09.html\"");
    ReplaceAll(markup, "\"index-", "\"2001-09-");
    ReplaceAll(markup, "← 新しい順に前", "← 前");
    return markup;
  };
  const std::string index = IndexPageOf(GetParam());
  EXPECT_EQ(PagerMarkup(start), asMonths(PagerMarkup(index)));
  EXPECT_EQ(PagerMarkup(end), asMonths(PagerMarkup(index, true)));
  EXPECT_EQ(PagerLabels(start), GetParam().labels);
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexPager, testing::ValuesIn(kPagerCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
