// The feed's times and posts, and a sitemap too large for one file.
#include "archive/feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvel::PostKey;
using namespace quorvel::archive;

struct TimeCase {
  const char* name;
  std::int32_t postTime;
  const char* text;
};

const TimeCase kTimeCases[] = {
    {"Epoch", 0, "1970-01-01T00:00:00Z"},
    {"Billion", 1000000000, "2001-09-09T01:46:40Z"},
    {"BeforeTheEpoch", -1, "1969-12-31T23:59:59Z"},
    {"Last", 2147483647, "2038-01-19T03:14:07Z"},
    {"First", -2147483647 - 1, "1901-12-13T20:45:52Z"},
};

class FeedTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(FeedTimes, AreRfc3339InUtc) { EXPECT_EQ(Rfc3339(GetParam().postTime), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, FeedTimes, testing::ValuesIn(kTimeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FeedPosts, AreTheLatestByTimeThenByPlace) {
  std::vector<PostKey> keys;
  for (const std::int32_t time : {50, 10, 40, 50, 20, 30})
    keys.push_back({static_cast<std::int32_t>(keys.size() + 1), 0, time, 0});
  EXPECT_EQ(LatestPosts(keys, 4), (std::vector<std::uint32_t>{3, 0, 2, 5}));
  EXPECT_EQ(LatestPosts(keys, 50).size(), keys.size());
  EXPECT_TRUE(LatestPosts({}, 50).empty());
}

// Past 50,000 addresses a sitemap is split, and sitemap.xml lists the parts.
TEST(Sitemap, OfTooManyPagesIsAnIndexOfParts) {
  std::vector<SitemapPage> pages(kSitemapAddresses + 1);
  for (std::size_t k = 0; k < pages.size(); ++k) pages[k].Path = "p" + std::to_string(k) + ".html";
  const auto files = SitemapFiles("https://example.jp/", pages);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].first, "sitemap-1.xml");
  EXPECT_EQ(files[1].first, "sitemap-2.xml");
  EXPECT_EQ(files[2].first, "sitemap.xml");
  const auto count = [](const std::string& text) {
    std::size_t found = 0;
    for (std::size_t at = text.find("<loc>"); at != std::string::npos; at = text.find("<loc>", at + 1))
      ++found;
    return found;
  };
  EXPECT_EQ(count(files[0].second), kSitemapAddresses);
  EXPECT_NE(files[1].second.find("<url><loc>https://example.jp/p50000.html</loc></url>"),
            std::string::npos);
  EXPECT_EQ(count(files[1].second), 1u);
  EXPECT_NE(files[2].second.find("<sitemapindex "), std::string::npos);
  EXPECT_NE(files[2].second.find("<loc>https://example.jp/sitemap-2.xml</loc>"), std::string::npos);
  EXPECT_EQ(count(files[2].second), 2u);
  // Just as many fit into one.
  pages.pop_back();
  EXPECT_EQ(SitemapFiles("https://example.jp/", pages).size(), 1u);
}

}  // namespace
