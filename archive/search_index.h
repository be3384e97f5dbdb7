// The search index: script files in search/ that search.html loads as a query needs them, since
// pages opened from file:// may not fetch. A post is known by its place in the ordered posts
// (its id), which posts added at the end of the log do not change; so a post added to one thread
// changes only the files that hold what it brings, and the table of contents.
//
//   index.js     the table of contents, loaded first: quorvelSearchIndex({...}), what every
//                range of posts files where, the latest post time of each text shard, and the
//                characters with case the archive holds (see search_keys.h)
//   kR-G.js      keys of range R (posts R * kPostsPerRange on) in hash group G: for each key,
//                the posts that hold it, and for a bigram the places it stands in each
//   cR-F.js      keys of range R whose lists are long, a file or a few each, named in the table
//   rN.js        the first post of the thread of every post N * kPostsPerRootMap on
//   NNNN.js      text shard NNNN - 1: the threads whose first posts' ids lie in its
//                kPostsPerTextShard, each with its latest post time and posts in tree order,
//                their links, times, names, subjects and bodies
//
// A query loads the lists of its characters, counts the posts that hold it from their places
// alone, and loads the texts of only the posts it shows, taking the shards with the latest
// threads first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/pages.h"
#include "archive/search_keys.h"

namespace quorvel::archive {

inline constexpr std::size_t kPostsPerRange = 65536;
inline constexpr std::size_t kPostsPerRootMap = 16384;
inline constexpr std::size_t kPostsPerTextShard = 256;
// A key's list of a range longer than this goes into a file named in the table of contents,
// with others up to kCommonFileBytes; the rest are spread over groups of about kGroupBytes, so
// that a key found in few posts costs a query little to load.
inline constexpr std::size_t kCommonKeyBytes = 4096;
inline constexpr std::size_t kCommonFileBytes = 65536;
inline constexpr std::size_t kGroupBytes = 16384;

// Numbers in the lists: digits of five bits, the most significant first, each the character
// kDigitBase + digit ('\' skipped), 32 added to every digit but the last. No digit is a quote.
void AppendIndexNumber(std::string& out, std::uint32_t value);
// The number at `at`; `at` then stands behind it.
std::uint32_t ReadIndexNumber(std::string_view text, std::size_t& at);

struct ScriptFile {
  std::string Name;  // in search/, without ".js"
  std::string Script;
};

// What the table of contents says of a range.
struct RangeContents {
  std::uint32_t Groups = 1;
  // "key",file,size,... for the keys in files of their own, bigrams and unigrams.
  std::string CommonBigrams, CommonUnigrams;
};

// The keys of the posts of one range. Posts are counted from the range's first; several builders
// of parts of a range are joined in order.
class RangeIndex {
 public:
  explicit RangeIndex(std::uint32_t base) : base_(base) {}

  // Post `post` (ids ascending) with its search text (AppendSearchText).
  void Add(std::uint32_t post, const std::u32string& text);
  // The lists of `later`, a builder of the same range whose posts all come after this one's,
  // put behind this one's.
  void Append(RangeIndex&& later);
  // The files of range `range`, and what the table of contents says of it.
  void Write(std::size_t range, std::vector<ScriptFile>& files, RangeContents& contents) const;
  // The listed characters of the posts, ascending.
  std::vector<char32_t> Listed() const;

 private:
  struct List {
    SearchKey key;
    std::string numbers;
    std::int64_t last = -1;  // the last post, from the range's first
  };
  List& ListOf(SearchKey key);
  void Grow();

  std::uint32_t base_;
  std::vector<List> lists_;
  // Open addressing over the keys' packed forms plus one (0: a free slot), and the list of each.
  std::vector<std::uint64_t> slots_;
  std::vector<std::uint32_t> slotLists_;
  std::vector<bool> listedBmp_;
  std::vector<char32_t> listedOther_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keys_;  // of the post being added
};

// The texts of the threads whose first posts lie in one shard.
class TextShard {
 public:
  // A thread: its first post's id, its latest post time, whether it is the first post of a ring
  // of replies (such threads come last among those of one time), its page below threads/, and
  // its posts in tree order with their ids.
  void AddThread(std::uint32_t root, std::int32_t lastTime, bool ring, std::string_view path,
                 const std::vector<std::uint32_t>& ids, const std::vector<ShownPost>& posts);
  bool Empty() const { return threads_ == 0; }
  std::string Script(std::size_t number) const;

 private:
  std::string items_;
  std::size_t threads_ = 0;
};

// The file name of text shard `number` (0 first): "0001", "0002", ...
std::string TextShardName(std::size_t number);

// The root map of posts [first, first + roots.size()): roots[k] is the first post of the thread
// of post first + k.
std::string RootMapScript(std::size_t number, std::uint32_t first,
                          const std::vector<std::uint32_t>& roots);

// The table of contents.
struct IndexContents {
  std::size_t Posts = 0;
  std::vector<RangeContents> Ranges;
  std::vector<std::int32_t> ShardLastTimes;  // per text shard; 0 for one without threads
  std::vector<char32_t> Listed;
};
std::string IndexScript(const IndexContents& contents);

}  // namespace quorvel::archive
