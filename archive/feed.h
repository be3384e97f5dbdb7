// For an archive served at a known address (--base-url): feed.xml, an Atom feed of the latest
// posts, and sitemap.xml, the address of every page. Both are made from the posts alone, never
// from the clock, so that a run over an unchanged log leaves them as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/pages.h"

namespace quorvel::archive {

inline constexpr std::string_view kFeedName = "feed.xml";
inline constexpr std::string_view kSitemapName = "sitemap.xml";
inline constexpr std::size_t kFeedPosts = 50;
// What one sitemap may hold; more pages go into sitemap-1.xml, sitemap-2.xml, ..., which
// sitemap.xml then lists.
inline constexpr std::size_t kSitemapAddresses = 50000;

// The posts with the latest times, at most `count`, the latest first (of one time, the later in
// the log's order first).
std::vector<std::uint32_t> LatestPosts(const std::vector<PostKey>& keys, std::size_t count);

// "2001-09-09T01:46:40Z": a post time in UTC, as Atom and sitemaps write times.
std::string Rfc3339(std::int32_t postTime);

struct FeedPost {
  ShownPost Post;
  std::string Link;  // below the archive's folder: "threads/000/00001.html#p00001"
};
// The feed of `posts`, the latest first. An entry's id is its post's address, which does not
// change as the log grows.
std::string AtomFeed(const SiteInfo& site, const std::vector<FeedPost>& posts);

struct SitemapPage {
  std::string Path;  // below the archive's folder
  std::int32_t LastTime = 0;
  bool HasTime = false;  // a thread page: the time of its latest post
};
// The sitemap's files, by name: sitemap.xml alone, or that listing sitemap-1.xml, ...
std::vector<std::pair<std::string, std::string>> SitemapFiles(std::string_view baseURL,
                                                              const std::vector<SitemapPage>& pages);

}  // namespace quorvel::archive
