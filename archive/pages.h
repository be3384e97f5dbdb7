// The pages of the web archive, built as UTF-8 text: the thread index, one page per thread,
// one per month, the list of months and the search page. Every text of the log reaches them
// through AppendEscaped; each page allows only the archive's own style sheet and script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/thread_tree.h"
#include "convert/date_time.h"
#include "convert/posts_for_writers.h"
#include "platform/regional.h"

namespace quorvel::archive {

inline constexpr std::size_t kThreadsPerIndexPage = 100;
// An index page links to this many pages on either side of it, and to the first and the last.
inline constexpr std::size_t kNearIndexPages = 4;
// Replies deeper than this are shown at this indentation.
inline constexpr std::uint32_t kDeepestIndent = 6;

struct SiteInfo {
  std::string Title;  // UTF-8: --title, or the log's file name
  std::string BaseURL;  // the address it is served at, ending in "/"; empty: no feed
  bool NoIndex = false;  // the pages ask search engines not to index them
  bool AddURL = false;
  RegionalSeparators Separators;
  TDateTime TimeBase = TimeBaseForBias(0);  // the run's: post times are shown on its clock
};

// A post's texts in UTF-8, as the pages show them.
struct ShownPost {
  const PostKey* Key = nullptr;
  std::string Name, Subject, Body, EMail, URL, Time;
};

// "yyyy/mm/dd hh:nn:ss" in the standard time of the time zone, as the mail form shows it.
std::string ShownTime(std::int32_t postTime, const SiteInfo& site);

// The thread at `place` of the tree, its posts given in tree order.
std::string ThreadPage(const SiteInfo& site, const ThreadTree& tree,
                       const std::vector<PostKey>& keys, std::size_t place,
                       const std::vector<ShownPost>& posts);

// Index page `page` (0 first) of `pages`, given the first posts of its threads.
std::string IndexPage(const SiteInfo& site, const ThreadTree& tree,
                      const std::vector<PostKey>& keys, const std::vector<ShownPost>& firstPosts,
                      std::size_t page, std::size_t pages);

// A month's posts by time, kPostsPerMonthPage a page (MonthFileName names them).
// Posts added at the end of a month change its last page alone (and all of them when it gets
// a page more, for their links to it).
inline constexpr std::size_t kPostsPerMonthPage = 1000;

struct MonthPagePlace {
  std::string_view Month;       // "2001-09"
  std::size_t Page = 0;         // 0 first
  std::size_t Pages = 1;
  std::size_t First = 0;        // the place of its first post among the month's
  std::size_t Posts = 0;        // on this page
};

// A month's page is built row by row: its start, then a row per post (`link` leads from
// months/ to the post), then its end.
void AppendMonthPageStart(std::string& out, const SiteInfo& site, const MonthPagePlace& place,
                          std::string_view previousMonth, std::string_view nextMonth);
void AppendMonthRow(std::string& out, const ShownPost& post, std::string_view link);
void AppendMonthPageEnd(std::string& out, const MonthPagePlace& place);

struct MonthCount {
  std::string Month;
  std::size_t Posts = 0;
};
std::string MonthsPage(const SiteInfo& site, const std::vector<MonthCount>& months);

// The search page; its script loads the index (search_index.h) as a query needs it.
std::string SearchPage(const SiteInfo& site);

}  // namespace quorvel::archive
