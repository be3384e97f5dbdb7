#include "archive/pages.h"

#include <algorithm>
#include <functional>

#include "archive/feed.h"
#include "archive/html_text.h"
#include "archive/site_names.h"
#include "convert/date_time.h"
#include "convert/format_text.h"
#include "platform/ascii_text.h"

namespace quorvel::archive {

namespace {

// Nothing but the archive's own files: a text that slipped past the escaping still runs nothing.
constexpr std::string_view kContentPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'";

constexpr std::string_view kUntitled = "(無題)";
// The leading space matters: AppendLink writes attributes directly after the closing quote of the
// href.
constexpr std::string_view kLinkRel = " rel=\"nofollow noopener noreferrer\"";

// Declared ahead of its definition because AppendPageStart already calls it; the default for the
// attributes can stand only here.
void AppendLink(std::string& out, std::string_view href, std::string_view text,
                std::string_view attributes = {});

// `root` leads from the page's folder to the archive's: "", "../" or "../../".
void AppendPageStart(std::string& out, const SiteInfo& site, std::string_view title,
                     std::string_view root, std::string_view bodyAttributes = {}) {
  const std::string from(root);
  out += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  out += kContentPolicy;
  out += "\">\n<meta name=\"referrer\" content=\"no-referrer\">\n";
  if (site.NoIndex) out += "<meta name=\"robots\" content=\"noindex\">\n";
  out += "<title>";
  AppendEscaped(out, title);
  if (title != site.Title) {
    out += " - ";
    AppendEscaped(out, site.Title);
  }
  out += "</title>\n<link rel=\"stylesheet\" href=\"" + from + "site.css\">\n";
  // An icon of its own, so that a browser does not ask the server for a /favicon.ico.
  out += "<link rel=\"icon\" href=\"" + from + "icon.svg\" type=\"image/svg+xml\">\n";
  if (!site.BaseURL.empty()) {
    out += "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"" + from +
           std::string(kFeedName) + "\" title=\"";
    AppendEscaped(out, site.Title);
    out += "\">\n";
  }
  out += "</head>\n<body";
  out += bodyAttributes;
  out += ">\n<header class=\"site\">";
  AppendLink(out, from + "index.html", site.Title, " class=\"home\"");
  out += "<nav aria-label=\"サイト内の移動\">";
  AppendLink(out, from + "index.html", "スレッド一覧");
  AppendLink(out, from + "months.html", "月別");
  AppendLink(out, from + "search.html", "検索");
  out += "</nav></header>\n<main>\n";
}

void AppendPageEnd(std::string& out) { out += "</main>\n</body>\n</html>\n"; }

// An element holding a text: <TAG class="CLASS">text</TAG>.
void AppendText(std::string& out, std::string_view tag, std::string_view className,
                std::string_view text) {
  // Only the text is escaped; the tag and class go out raw and have to be fixed names. An empty
  // class leaves the attribute out.
  out += '<';
  out += tag;
  if (!className.empty()) {
    out += " class=\"";
    out += className;
    out += '"';
  }
  out += '>';
  AppendEscaped(out, text);
  out += "</";
  out += tag;
  out += '>';
}

void AppendLink(std::string& out, std::string_view href, std::string_view text,
                std::string_view attributes) {
  // The href is escaped as well as the text, so an "&" or a quote in an address can't end the
  // attribute.
  out += "<a href=\"";
  AppendEscaped(out, href);
  out += '"';
  out += attributes;
  out += '>';
  AppendEscaped(out, text);
  out += "</a>";
}

void AppendWebLink(std::string& out, std::string_view address) {
  AppendLink(out, address, address, kLinkRel);
}

// The body: its lines with <br> between them, http(s) addresses as links.
void AppendBody(std::string& out, std::string_view body) {
  bool first = true;
  while (true) {
    // Without a further LF, end is npos and substr takes the whole rest. An empty body makes one
    // pass and adds nothing, and "a\n\nb" becomes two line breaks in a row, which keeps the blank
    // line.
    const std::size_t end = body.find('\n');
    const std::string_view line = body.substr(0, end);
    if (!first) out += "<br>\n";
    first = false;
    std::size_t done = 0;
    for (AddressSpan span = FindWebAddress(line, 0); span.begin != std::string_view::npos;
         span = FindWebAddress(line, span.end)) {
      AppendEscaped(out, line.substr(done, span.begin - done));
      AppendWebLink(out, line.substr(span.begin, span.end - span.begin));
      done = span.end;
    }
    AppendEscaped(out, line.substr(done));
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
}

// The poster's URL as a link when it is an http(s) address once "http://" is put before it
// as the log leaves it out; shown as text otherwise.
void AppendPosterURL(std::string& out, std::string_view url) {
  std::string address(url);
  const std::string head = AsciiLowered(url.substr(0, 8));
  if (!head.starts_with("http://") && !head.starts_with("https://"))
    address = "http://" + address;
  const AddressSpan span = FindWebAddress(address, 0);
  if (span.begin == 0 && span.end == address.size())
    AppendWebLink(out, address);
  else
    AppendEscaped(out, address);
}

// Returns a view of either the constant or the caller's string, so the subject has to outlive the
// result.
std::string_view OrUntitled(std::string_view subject) {
  return subject.empty() ? kUntitled : subject;
}

void AppendPost(std::string& out, const SiteInfo& site, const ThreadTree& tree,
                const std::vector<PostKey>& keys, const ShownPost& post, std::uint32_t index,
                std::uint32_t depth) {
  const PostKey& key = *post.Key;
  const std::string anchor = PostAnchor(key);
  // The heading names the post, so that a screen reader lists the posts and goes from one to
  // the next; the spaces keep the number, subject and name apart in what it reads.
  const std::string heading = "h" + PostLabel(key);
  out += "<article class=\"post d";
  out += std::to_string(std::min(depth, kDeepestIndent));
  out += "\" id=\"";
  out += anchor;
  out += "\" aria-labelledby=\"";
  out += heading;
  out += "\">\n<header><h2 id=\"";
  out += heading;
  out += "\">";
  AppendLink(out, "#" + anchor, PostLabel(key), " class=\"number\"");
  out += ' ';
  AppendText(out, "span", "subject", post.Subject);
  out += ' ';
  AppendText(out, "span", "name", post.Name);
  out += "</h2>";
  AppendText(out, "span", "time", post.Time);
  out += "</header>\n";
  if (site.AddURL && (!post.EMail.empty() || !post.URL.empty())) {
    out += "<p class=\"address\">";
    if (!post.EMail.empty()) {
      out += "E-Mail: ";
      AppendEscaped(out, post.EMail);
      if (!post.URL.empty()) out += " ";
    }
    if (!post.URL.empty()) {
      out += "URL: ";
      AppendPosterURL(out, post.URL);
    }
    out += "</p>\n";
  }
  out += "<div class=\"body\">";
  AppendBody(out, post.Body);
  out += "</div>\n";

  const std::uint32_t parent = tree.Parent[index];
  const std::uint32_t repliesBegin = tree.RepliesBegin[index];
  const std::uint32_t repliesEnd = tree.RepliesBegin[index + 1];
  if (parent != kNoPost || tree.ParentMissing[index] || repliesBegin != repliesEnd) {
    out += "<p class=\"links\">";
    if (parent != kNoPost) {
      out += "返信先: ";
      AppendLink(out, "#" + PostAnchor(keys[parent]), PostLabel(keys[parent]),
                 " rel=\"parent\"");
      // Only the first post of a ring has its parent further down the page.
      if (tree.Threads[tree.ThreadOf[index]].Root == index)
        out += " <span class=\"ring\">(返信が輪になっているため、この後にあります)</span>";
    } else if (tree.ParentMissing[index]) {
      out += "返信先 ";
      out += FiveDigits(key.Parent);
      out += " はこのログにありません";
    }
    if (repliesBegin != repliesEnd) {
      if (parent != kNoPost || tree.ParentMissing[index]) out += " ・ ";
      out += "返信:";
      for (std::uint32_t k = repliesBegin; k < repliesEnd; ++k) {
        out += ' ';
        const PostKey& reply = keys[tree.Replies[k]];
        AppendLink(out, "#" + PostAnchor(reply), PostLabel(reply));
      }
    }
    out += "</p>\n";
  }
  out += "</article>\n";
}

// A thread page leads to the first index page only, and to no other thread: the index page a
// thread stands on, and the threads before and after it there, change whenever a post is added
// to any thread, and a page should change only when its own thread does.
void AppendThreadNavigation(std::string& out, std::string_view label) {
  out += "<nav class=\"neighbours\" aria-label=\"";
  out += label;
  out += "\">";
  AppendLink(out, "../../" + IndexFileName(0), "スレッド一覧");
  out += "</nav>\n";
}

// The first and the last page and those near this one: a board of a hundred thousand threads
// has a thousand index pages, and a link to each on every page would bury its threads. Pages
// are named by `fileName`; `previous` is the text of the link to the page before. A page has
// them above its list and below it: `below` tells which, for the landmark's name.
void AppendPageLinks(std::string& out, std::size_t page, std::size_t pages,
                     const std::function<std::string(std::size_t)>& fileName,
                     std::string_view previous, bool below) {
  if (pages < 2) return;
  const auto shown = [&](std::size_t p) {
    return p == 0 || p + 1 == pages || (p + kNearIndexPages >= page && p <= page + kNearIndexPages);
  };
  out += below ? "<nav class=\"pages\" aria-label=\"ページ送り (末尾)\">"
               : "<nav class=\"pages\" aria-label=\"ページ送り (先頭)\">";
  if (page > 0) AppendLink(out, fileName(page - 1), previous, " rel=\"prev\"");
  for (std::size_t p = 0; p < pages; ++p) {
    // A gap of one page shows that page rather than a mark in its place.
    if (!shown(p) && !(shown(p - 1) && shown(p + 1))) {
      out += "<span class=\"gap\">…</span>";
      while (!shown(p + 1)) ++p;
    } else if (p == page) {
      out += "<span class=\"current\" aria-current=\"page\">" + std::to_string(p + 1) + "</span>";
    } else {
      AppendLink(out, fileName(p), std::to_string(p + 1));
    }
  }
  if (page + 1 < pages) AppendLink(out, fileName(page + 1), "次 →", " rel=\"next\"");
  out += "</nav>\n";
}

void AppendIndexPageLinks(std::string& out, std::size_t page, std::size_t pages, bool below) {
  AppendPageLinks(out, page, pages, IndexFileName, "← 新しい順に前", below);
}

std::string MonthTitle(std::string_view month) {
  return std::string(month.substr(0, 4)) + "年" + std::string(month.substr(5)) + "月";
}

}  // namespace

std::string ShownTime(std::int32_t postTime, const SiteInfo& site) {
  return FormatPostTime("yyyy/mm/dd hh:nn:ss", time_tToDateTime(postTime, site.TimeBase),
                        site.Separators);
}

std::string ThreadPage(const SiteInfo& site, const ThreadTree& tree,
                       const std::vector<PostKey>& keys, std::size_t place,
                       const std::vector<ShownPost>& posts) {
  const Thread& thread = tree.Threads[place];
  std::string out;
  std::size_t expected = 2048;
  for (const ShownPost& post : posts) expected += post.Body.size() * 11 / 10 + 512;
  out.reserve(expected);
  const std::string_view title = OrUntitled(posts.front().Subject);
  AppendPageStart(out, site, title, "../../");
  AppendThreadNavigation(out, "スレッド一覧へ (先頭)");
  AppendText(out, "h1", "", title);
  out += "\n<p class=\"info\">";
  out += std::to_string(posts.size());
  out += " 件 ・ ";
  out += ShownTime(thread.FirstTime, site);
  out += " 〜 ";
  out += ShownTime(thread.LastTime, site);
  out += "</p>\n";
  for (std::size_t k = 0; k < posts.size(); ++k) {
    const ThreadPost& placed = tree.Order[thread.Begin + k];
    AppendPost(out, site, tree, keys, posts[k], placed.Post, placed.Depth);
  }
  AppendThreadNavigation(out, "スレッド一覧へ (末尾)");
  AppendPageEnd(out);
  return out;
}

std::string IndexPage(const SiteInfo& site, const ThreadTree& tree,
                      const std::vector<PostKey>& keys, const std::vector<ShownPost>& firstPosts,
                      std::size_t page, std::size_t pages) {
  std::string out;
  AppendPageStart(out, site, page == 0 ? site.Title : site.Title + " (" + std::to_string(page + 1) + ")", "");
  AppendText(out, "h1", "", site.Title);
  out += "\n<p class=\"info\">";
  out += std::to_string(tree.Threads.size());
  out += " スレッド ・ ";
  out += std::to_string(keys.size());
  out += " 件 ・ 最後の投稿が新しい順</p>\n";
  // Opens a post by the number readers cite; the script shows it, as it needs the index.
  out += "<form id=\"goto\" class=\"goto\" hidden>\n"
         "<label for=\"goto-number\">番号で開く</label>\n"
         "<input id=\"goto-number\" type=\"text\" inputmode=\"numeric\" autocomplete=\"off\" "
         "size=\"8\">\n"
         "<button type=\"submit\">開く</button>\n"
         "<span id=\"goto-status\" class=\"info\" role=\"status\"></span>\n"
         "</form>\n";
  AppendIndexPageLinks(out, page, pages, false);
  const std::size_t begin = page * kThreadsPerIndexPage;
  const std::size_t end = std::min(tree.Threads.size(), begin + kThreadsPerIndexPage);
  if (begin < end) {
    out += "<table>\n<thead><tr><th>スレッド</th><th>投稿者</th><th class=\"count\">件数</th>"
           "<th>最初の投稿</th><th>最後の投稿</th></tr></thead>\n<tbody>\n";
    for (std::size_t place = begin; place < end; ++place) {
      const Thread& thread = tree.Threads[place];
      const ShownPost& first = firstPosts[place - begin];
      out += "<tr><td>";
      AppendLink(out, "threads/" + ThreadPath(keys[thread.Root]), OrUntitled(first.Subject));
      out += "</td>";
      AppendText(out, "td", "", first.Name);
      AppendText(out, "td", "count", std::to_string(thread.End - thread.Begin));
      AppendText(out, "td", "time", ShownTime(thread.FirstTime, site));
      AppendText(out, "td", "time", ShownTime(thread.LastTime, site));
      out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n";
  } else {
    out += "<p class=\"note\">投稿はありません</p>\n";
  }
  AppendIndexPageLinks(out, page, pages, true);
  out += "<script src=\"search.js\"></script>\n";
  AppendPageEnd(out);
  return out;
}

void AppendMonthPageStart(std::string& out, const SiteInfo& site, const MonthPagePlace& place,
                          std::string_view previousMonth, std::string_view nextMonth) {
  const std::string title = MonthTitle(place.Month);
  AppendPageStart(out, site,
                  place.Page == 0 ? title : title + " (" + std::to_string(place.Page + 1) + ")",
                  "../");
  out += "<nav class=\"neighbours\" aria-label=\"前後の月\">";
  if (!previousMonth.empty())
    AppendLink(out, MonthFileName(previousMonth, 0), "← 前の月", " rel=\"prev\"");
  AppendLink(out, "../months.html", "月別一覧");
  if (!nextMonth.empty())
    AppendLink(out, MonthFileName(nextMonth, 0), "次の月 →", " rel=\"next\"");
  out += "</nav>\n";
  AppendText(out, "h1", "", title);
  out += "\n<p class=\"info\">";
  // A page of several says which posts it holds, not how many the month has: the month's
  // earlier pages then stay as they are while posts are added to its end.
  if (place.Pages == 1) {
    out += std::to_string(place.Posts);
    out += " 件";
  } else {
    out += std::to_string(place.First + 1);
    out += "〜";
    out += std::to_string(place.First + place.Posts);
    out += " 件目";
  }
  out += " ・ 投稿時刻の順</p>\n";
  const auto fileName = [&](std::size_t page) { return MonthFileName(place.Month, page); };
  AppendPageLinks(out, place.Page, place.Pages, fileName, "← 前", false);
  out += "<table>\n<thead><tr><th>時刻</th><th>番号</th><th>件名</th>"
         "<th>投稿者</th></tr></thead>\n<tbody>\n";
}

void AppendMonthRow(std::string& out, const ShownPost& post, std::string_view link) {
  out += "<tr>";
  AppendText(out, "td", "time", post.Time);
  out += "<td>";
  AppendLink(out, link, PostLabel(*post.Key));
  out += "</td><td>";
  AppendLink(out, link, OrUntitled(post.Subject));
  out += "</td>";
  AppendText(out, "td", "", post.Name);
  out += "</tr>\n";
}

void AppendMonthPageEnd(std::string& out, const MonthPagePlace& place) {
  out += "</tbody>\n</table>\n";
  const auto fileName = [&](std::size_t page) { return MonthFileName(place.Month, page); };
  AppendPageLinks(out, place.Page, place.Pages, fileName, "← 前", true);
  AppendPageEnd(out);
}

std::string MonthsPage(const SiteInfo& site, const std::vector<MonthCount>& months) {
  std::string out;
  AppendPageStart(out, site, "月別", "");
  out += "<h1>月別</h1>\n";
  if (months.empty()) {
    out += "<p class=\"note\">投稿はありません</p>\n";
  } else {
    out += "<ul class=\"months\">\n";
    for (const MonthCount& month : months) {
      out += "<li>";
      AppendLink(out, "months/" + MonthFileName(month.Month, 0), MonthTitle(month.Month));
      out += " (" + std::to_string(month.Posts) + " 件)</li>\n";
    }
    out += "</ul>\n";
  }
  AppendPageEnd(out);
  return out;
}

std::string SearchPage(const SiteInfo& site) {
  std::string out;
  AppendPageStart(out, site, "検索", "");
  out += "<h1>検索</h1>\n"
         "<form id=\"search\" class=\"search\" role=\"search\" aria-label=\"投稿の検索\">\n"
         "<label for=\"query\">名前・件名・本文に含まれる文字列 (英字の大文字と小文字は区別しません)"
         "</label><br>\n"
         "<input id=\"query\" name=\"q\" type=\"search\" autocomplete=\"off\" autofocus "
         "aria-describedby=\"query-note\">\n"
         "<p id=\"query-note\" class=\"note\">全角と半角も区別しません (ＯＢ と ob、ﾃｽﾄ と テスト)。"
         "番号を数字だけで入れると、その番号の投稿を先に示します。</p>\n"
         "</form>\n"
         "<noscript><p class=\"note\">検索には JavaScript が必要です。</p></noscript>\n"
         "<p id=\"status\" class=\"info\" role=\"status\"></p>\n"
         "<ol id=\"results\" class=\"results\"></ol>\n"
         "<script src=\"search.js\"></script>\n";
  AppendPageEnd(out);
  return out;
}

}  // namespace quorvel::archive
