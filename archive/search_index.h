// The search index: script files in search/ that search.html loads as a query needs them, since
// pages opened from file:// may not fetch. A browser spends about a millisecond on each script
// file, so a query loads few: one per key it looks up, and the texts of the posts it shows. A post
// is known by its place in the ordered posts (its id), which posts added at the end of the log do
// not change.
//
//   index.js   the table of contents, loaded first: quorvelSearchIndex({...}), the keys whose
//              lists have files of their own, and the characters with case the archive holds
//              (see search_keys.h)
//   kG.js      the keys of hash group G, cA-B-C.js a key with a long list (its characters in
//              hexadecimal): for each key the posts that hold it, and for three characters the
//              places they stand in each; all posts in one list
//   fN.js      the front: the first posts in the index's order, kFrontPartPosts a file, with
//              their texts, from which a query that finds many posts shows its first ones
//   oN.js      the ids of the other posts in the index's order, kOrderPartPosts a file
//   mN.js      posts N * kPostsPerThreadsChunk on: the thread of each, its place there, the
//              thread's latest post time and whether it begins a ring of replies; a query that
//              finds a few posts puts them in order from these
//   n.js       for each text chunk the least and the greatest number of its posts, from which a
//              query of digits finds the chunks that may hold the posts of that number
//   NNNN.js    text chunk NNNN - 1: the posts kPostsPerTextChunk * (NNNN - 1) on, each with
//              the page of its thread, its label, time, name, subject and body
//
// A post added to one thread changes the lists of its keys, the last text and threads chunks,
// the threads chunks of that thread's posts, the front and the order, the numbers, and the
// table of contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/pages.h"
#include "archive/search_keys.h"

namespace quorvel::archive {

inline constexpr std::size_t kFrontPartPosts = 512;
inline constexpr std::size_t kFrontParts = 4;
inline constexpr std::size_t kOrderPartPosts = 16384;
inline constexpr std::size_t kPostsPerThreadsChunk = 4096;
inline constexpr std::size_t kPostsPerTextChunk = 128;
// A key's list longer than this goes into a file of its own, which the table of contents names;
// the rest are spread over hash groups of at most about kGroupBytes, so that a key found in few
// posts costs a query little to load. The groups are a power of two, so that a growing log
// changes their number, and the keys of all of them, seldom.
inline constexpr std::size_t kCommonKeyBytes = 16384;
inline constexpr std::size_t kGroupBytes = 16384;

// Numbers in the lists: digits of five bits, the most significant first, each the character
// '0' + digit ('\' skipped), 32 added to every digit but the last. No digit is a quote.
void AppendIndexNumber(std::string& out, std::uint32_t value);
// The number at `at`; `at` then stands behind it.
std::uint32_t ReadIndexNumber(std::string_view text, std::size_t& at);

struct ScriptFile {
  std::string Name;  // in search/, without ".js"
  std::string Script;
};

// The keys that the table of contents names, as "key",size,... by their length.
struct NamedKeys {
  std::string Unigrams, Bigrams, Trigrams;
  std::string& Of(SearchKey key) {
    return key.Length() == 1 ? Unigrams : key.Length() == 2 ? Bigrams : Trigrams;
  }
};

// A key with a list of its own, found while its band's files are placed.
struct NamedKey {
  std::uint32_t hash;
  std::uint64_t packed;
  std::size_t size;  // of its list
};
// The table of contents' names: by band of `bands` (a power of two), then by hash and key.
NamedKeys NameKeys(std::vector<NamedKey> keys, std::uint32_t bands);

// Lists of keys built from a part of the posts, each post's keys in the order found; or, joined
// from the records that parts spilled, the lists of the keys of one band.
class KeyLists {
 public:
  // The keys whose hash leaves `band` divided by `bands` (a power of two); the first band also
  // tells the listed characters.
  KeyLists(std::uint32_t band, std::uint32_t bands) : band_(band), bands_(bands) {}

  // Post `post` (ids ascending) with its search text (AppendSearchText).
  void Add(std::uint32_t post, const std::u32string& text);
  // Puts the keys found so far into their lists: sorted by key, each list is looked up once
  // for all the posts of a batch rather than once for each. Done before the lists are spilled.
  void Flush();

  // The lists as records (the key, its last post, its numbers), parted by `bands` bands of
  // their keys' hashes (a power of two): the bytes of each band, at SpillPlace(band).
  std::vector<std::uint64_t> SpillSizes(std::uint32_t bands) const;
  // Writes the records of the band at place p to `out` + at[p], moving at[p] behind them.
  void SpillInto(std::uint32_t bands, char* out, std::vector<std::uint64_t>& at) const;
  // Puts the lists of spilled records behind these: their posts come after these lists' posts,
  // and records of one key stand in the order of their posts.
  void Join(std::string_view records);
  // Frees the lists, keeping the listed characters.
  void DropLists();

  // The listed characters of `other` added to these.
  void AddListed(const KeyLists& other);
  // The listed characters of the posts, ascending.
  std::vector<char32_t> Listed() const;

 private:
  friend class KeyBand;
  struct List {
    SearchKey key;
    std::string numbers;
    std::int64_t last = -1;  // the last post
  };
  struct KeyAt {
    std::uint64_t key;  // packed
    std::uint32_t hash, post, place;
  };
  List& ListOf(SearchKey key);
  void Grow();

  std::uint32_t band_, bands_;
  std::vector<List> lists_;
  // Open addressing over the keys' packed forms plus one (0: a free slot), and the list of each.
  std::vector<std::uint64_t> slots_;
  std::vector<std::uint32_t> slotLists_;
  std::vector<bool> listedBmp_;
  std::vector<char32_t> listedOther_;
  std::vector<KeyAt> pending_;  // in the order found: by post, then by place
  std::vector<std::uint64_t> order_, spare_;  // hash and place in pending_, for sorting
};

// Where the records of band `band` of `bands` stand among a part's: the band's number with its
// bits in reverse order, so that the bands of a key's hash's last bits, for any number of them,
// stand together.
std::uint32_t SpillPlace(std::uint32_t band, std::uint32_t bands);

// The bytes of the lists, joined from spilled records, that the hash groups hold (those short
// enough not to have files of their own): what sets the number of groups.
class GroupBytes {
 public:
  // Records as Join takes them.
  void Add(std::string_view records);
  std::size_t Bytes() const;

 private:
  struct Tally {
    std::int64_t last = -1;
    std::size_t size = 0;
  };
  std::unordered_map<std::uint64_t, Tally> keys_;
};

// The hash groups: the fewest, a multiple of `bands` and a power of two, in which the lists of
// the first of `bands` bands, `bytes` in groups, take at most about kGroupBytes a group.
std::uint32_t GroupsFor(std::size_t bytes, std::uint32_t bands);

// The lists of one band of keys, put into files.
class KeyBand {
 public:
  KeyBand(std::uint32_t band, std::uint32_t bands, KeyLists lists);

  // The files of the band: its hash groups of `groups` (a multiple of the bands, so that each
  // group holds the keys of one band), and the long lists, which `named` gets.
  struct Files {
    std::vector<std::string> Names;
    // Of each file, the lists as places in the band's, in the order of their keys' hashes.
    std::vector<std::vector<std::uint32_t>> Lists;
  };
  Files Place(std::uint32_t groups, std::vector<NamedKey>& named) const;
  // The script of file `file`, made when it is written so that few are held at once.
  std::string Script(const Files& files, std::size_t file) const;

 private:
  std::uint32_t band_, bands_;
  KeyLists lists_;
};

// Posts with their texts: a text chunk (posts by id) or a part of the front (by the index's
// order), each post with the page of its thread.
class TextsScript {
 public:
  void Add(std::uint32_t id, std::string_view threadPath, const ShownPost& post);
  // quorvelSearchTexts(number,[...]) or quorvelSearchFront(number,[...]); the front's posts
  // carry their ids, the chunk's stand in the order of theirs.
  std::string Chunk(std::size_t number) const;
  std::string Front(std::size_t number) const;

 private:
  std::string items_, withIds_;
};

// The file of a key with a list of its own: "c3042-3044-0".
std::string NamedKeyFile(SearchKey key);

// The name of text chunk `number` (0 first): "0001", "0002", ...
std::string TextChunkName(std::size_t number);

// The ids of the posts at order part `number`.
std::string OrderScript(std::size_t number, const std::vector<std::uint32_t>& ids);

// The numbers of the posts of each text chunk (n.js): quorvelSearchNumbers(posts a chunk,
// "..."), for each chunk the least number after the previous chunk's least, and the greatest
// after the least. The posts stand by number, so a chunk's range is short, but any order is
// told right.
std::string NumbersScript(const std::vector<PostKey>& keys);

// Where a post stands among the threads.
struct PostThread {
  std::uint32_t Root = 0;       // the thread's first post
  std::uint32_t Place = 0;      // the post's place in the thread, 0 for the first
  std::int32_t LastTime = 0;    // the thread's latest post time
  bool Ring = false;            // the thread begins a ring of replies
};
// Posts number * kPostsPerThreadsChunk on (first), one entry each.
std::string ThreadsScript(std::size_t number, std::uint32_t first,
                          const std::vector<PostThread>& posts);

// The table of contents.
struct IndexContents {
  std::size_t Posts = 0;
  std::uint32_t Groups = 1;
  NamedKeys Named;
  std::size_t FrontParts = 0, OrderParts = 0;
  std::vector<char32_t> Listed;
};
std::string IndexScript(const IndexContents& contents);

}  // namespace quorvel::archive
