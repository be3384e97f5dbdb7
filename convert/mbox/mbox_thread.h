// Message-IDs and threads: the ID of each post, from its number and a domain of the board's own,
// and the ancestors that a reply's References name, so that readers thread a reply under its
// parent wherever the two stand in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/post_line.h"
#include "platform/code_page.h"

namespace quorvel {

// References name at most this many ancestors: the root and the nearest ones.
inline constexpr std::size_t kMaxReferences = 10;

// What tells a board from another of the same file name and stays when its log grows: the
// number, subject, name and time fields of the first post in the sorted list (empty without
// posts), cut at every "<>" as the mbox reads its posts. The fields that removing security
// information empties are left out.
std::string BoardMarkOf(const std::vector<std::string_view>& sortedLines, const CodePage& page);

// The right side of the Message-IDs of a log's posts: the letters, digits, "-" and "_" of the
// log's file name (its last path part) for people to read, a hash of the whole name and of the
// board mark to keep the logs of different boards apart, and a reserved domain.
std::string MessageIdDomainOf(std::string_view logPath, std::string_view boardMark);

// A Message-ID names at most this many bytes of a number.
inline constexpr std::size_t kIdNumberBytes = 16;

// The most a Message-ID takes: the number, the occurrence's digits and the domain.
constexpr std::size_t MessageIdBound(std::string_view domain) {
  return 1 + kIdNumberBytes + 1 + 20 + 1 + domain.size() + 1;
}

// The most PutThreadFields writes for `ancestors` (empty: the parent alone).
constexpr std::size_t ThreadFieldsBound(std::size_t ancestors, std::string_view domain) {
  return 14 + MessageIdBound(domain) + 12 + (ancestors + 1) * (2 + MessageIdBound(domain)) + 1;
}

// "<NUMBER@DOMAIN>", "<NUMBER.2@DOMAIN>" for the second post of a number (occurrence 1) and so
// on, written at `out`; returns its end.
char* PutMessageId(char* out, std::string_view number, std::size_t occurrence,
                   std::string_view domain);

// In-Reply-To and References of a reply (nothing for a post without a parent): `ancestors` the
// numbers root first and parent last, named in their five-digit forms, or empty for the parent
// alone. Each ID of References on a line of its own. Returns the end of what was written.
char* PutThreadFields(char* out, std::string_view parent, std::span<const std::int32_t> ancestors,
                      std::string_view domain);

// The parents of all posts of a log, for the References of each. The first line of a number is
// its post; a parent missing from the log ends its chain and is named all the same.
class ThreadIndex {
 public:
  // From normalised lines ("NUMBER<>PARENT<>..."), in any order; they must outlive the index.
  explicit ThreadIndex(const std::vector<std::string_view>& lines);
  // From the numbers the normalising pass read.
  explicit ThreadIndex(const std::vector<PostLine>& posts);

  // Fills `out` with the numbers the References of the post on line `line` name, root first
  // and its parent last; past kMaxReferences, the root and the nearest ancestors. Empty for a
  // post without a parent or one that names itself.
  void AncestorsOf(std::size_t line, std::vector<std::int32_t>& out) const;

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // What a walk up a chain reads of each line, in one place and small: a step of the walk costs
  // one memory access, and the links of large logs stay in the cache.
  struct Link {
    std::int32_t number = 0;
    std::int32_t parent = 0;           // 0: none
    std::uint32_t parentLine = kNone;  // the first line of the parent's number, or kNone
  };

  // Whether line i names a parent other than itself.
  bool HasParent(std::size_t i) const {
    return links_[i].parent != 0 && links_[i].parent != links_[i].number;
  }
  // The parents' lines, from the numbers; returns for each line whether it is the first of its
  // number.
  std::vector<char> LinkParents();
  // roots_, from the links.
  void FindRoots(const std::vector<char>& firstLines);

  std::vector<Link> links_;
  std::vector<std::int32_t> roots_;  // for first lines: the top of the post's chain
};

}  // namespace quorvel
