#include "archive/feed.h"

#include <algorithm>
#include <ctime>

#include "archive/html_text.h"

namespace quorvel::archive {

namespace {

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr std::string_view kSitemapSpace = "http://www.sitemaps.org/schemas/sitemap/0.9";

// <TAG>text</TAG> and a line break; the escaping of the pages is XML's as well.
void AppendElement(std::string& out, std::string_view tag, std::string_view text) {
  out += '<';
  out += tag;
  out += '>';
  AppendEscaped(out, text);
  out += "</";
  out += tag;
  out += ">\n";
}

void AppendLink(std::string& out, std::string_view rel, std::string_view type,
                std::string_view href) {
  out += "<link rel=\"";
  out += rel;
  out += "\" type=\"";
  out += type;
  out += "\" href=\"";
  AppendEscaped(out, href);
  out += "\"/>\n";
}

std::string Urlset(std::string_view baseURL, const std::vector<SitemapPage>& pages,
                   std::size_t begin, std::size_t end) {
  std::string out(kXmlDeclaration);
  out += "<urlset xmlns=\"" + std::string(kSitemapSpace) + "\">\n";
  for (std::size_t k = begin; k < end; ++k) {
    out += "<url><loc>";
    AppendEscaped(out, std::string(baseURL) + pages[k].Path);
    out += "</loc>";
    if (pages[k].HasTime) out += "<lastmod>" + Rfc3339(pages[k].LastTime) + "</lastmod>";
    out += "</url>\n";
  }
  out += "</urlset>\n";
  return out;
}

}  // namespace

std::vector<std::uint32_t> LatestPosts(const std::vector<PostKey>& keys, std::size_t count) {
  std::vector<std::uint32_t> ids(keys.size());
  for (std::uint32_t id = 0; id < ids.size(); ++id) ids[id] = id;
  const auto later = [&](std::uint32_t a, std::uint32_t b) {
    return keys[a].PostTime != keys[b].PostTime ? keys[a].PostTime > keys[b].PostTime : a > b;
  };
  const std::size_t taken = std::min(count, ids.size());
  std::partial_sort(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(taken), ids.end(), later);
  ids.resize(taken);
  return ids;
}

std::string Rfc3339(std::int32_t postTime) {
  const std::time_t time = postTime;
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string AtomFeed(const SiteInfo& site, const std::vector<FeedPost>& posts) {
  std::string out(kXmlDeclaration);
  out += "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:lang=\"ja\">\n";
  AppendElement(out, "id", site.BaseURL);
  AppendElement(out, "title", site.Title);
  AppendElement(out, "updated", Rfc3339(posts.empty() ? 0 : posts.front().Post.Key->PostTime));
  AppendLink(out, "self", "application/atom+xml", site.BaseURL + std::string(kFeedName));
  AppendLink(out, "alternate", "text/html", site.BaseURL + "index.html");
  // The board's, for the entries of posters without a name.
  out += "<author>";
  AppendElement(out, "name", site.Title);
  out += "</author>\n";
  AppendElement(out, "generator", "quorvel-convert");
  for (const FeedPost& entry : posts) {
    const ShownPost& post = entry.Post;
    const std::string address = site.BaseURL + entry.Link;
    out += "<entry>\n";
    AppendElement(out, "id", address);
    AppendElement(out, "title", post.Subject.empty() ? "(無題)" : std::string_view(post.Subject));
    AppendLink(out, "alternate", "text/html", address);
    AppendElement(out, "updated", Rfc3339(post.Key->PostTime));
    if (!post.Name.empty()) {
      out += "<author>";
      AppendElement(out, "name", post.Name);
      out += "</author>\n";
    }
    out += "<content type=\"text\">";
    AppendEscaped(out, post.Body);
    out += "</content>\n</entry>\n";
  }
  out += "</feed>\n";
  return out;
}

std::vector<std::pair<std::string, std::string>> SitemapFiles(std::string_view baseURL,
                                                              const std::vector<SitemapPage>& pages) {
  std::vector<std::pair<std::string, std::string>> files;
  if (pages.size() <= kSitemapAddresses) {
    files.emplace_back(kSitemapName, Urlset(baseURL, pages, 0, pages.size()));
    return files;
  }
  std::string index(kXmlDeclaration);
  index += "<sitemapindex xmlns=\"" + std::string(kSitemapSpace) + "\">\n";
  for (std::size_t begin = 0; begin < pages.size(); begin += kSitemapAddresses) {
    const std::string name = "sitemap-" + std::to_string(files.size() + 1) + ".xml";
    files.emplace_back(name, Urlset(baseURL, pages, begin,
                                    std::min(pages.size(), begin + kSitemapAddresses)));
    index += "<sitemap><loc>";
    AppendEscaped(index, std::string(baseURL) + name);
    index += "</loc></sitemap>\n";
  }
  index += "</sitemapindex>\n";
  files.emplace_back(kSitemapName, index);
  return files;
}

}  // namespace quorvel::archive
