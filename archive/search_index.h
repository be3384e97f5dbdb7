// The search index: script files that search.html loads (pages opened from file:// may not
// fetch), each holding the texts of some threads' posts and where each post is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "archive/pages.h"

namespace quorvel::archive {

// Posts a shard holds at least, but for the last: whole threads are kept in one shard.
inline constexpr std::size_t kPostsPerShard = 4096;

// The file of shard `number` (0 first) in search/.
std::string ShardFileName(std::size_t number);

class SearchShard {
 public:
  // The post's name, subject and body, and its place: the thread file and the post's anchor.
  void Add(const ShownPost& post, std::string_view threadFile);
  // The script: quorvelShard(number, links, times, texts), the texts of a post parted by
  // U+001F and the posts by U+001E, which no shown text holds.
  std::string Script(std::size_t number) const;

 private:
  std::string links_, times_, texts_;
  std::size_t posts_ = 0;
};

}  // namespace quorvel::archive
