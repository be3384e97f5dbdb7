// Threads from the parent field: a post without a parent and its replies, recursively, in tree
// order. A reply whose parent is not in the log starts a thread of its own; so does the first
// post of a ring of replies that never reaches a post without a parent, the thread holding the
// replies that hang from the ring too.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/posts_for_writers.h"

namespace quorvel::archive {

inline constexpr std::uint32_t kNoPost = UINT32_MAX;

struct ThreadPost {
  std::uint32_t Post = 0;   // index into the ordered posts
  std::uint32_t Depth = 0;  // 0 for the thread's first post
};

struct Thread {
  std::uint32_t Root = 0;                 // index of its first post
  std::uint32_t Begin = 0, End = 0;       // its posts in ThreadTree::Order (post indices fit)
  std::int32_t FirstTime = 0, LastTime = 0;
};

struct ThreadTree {
  // The posts of all threads, thread after thread, each in tree order.
  std::vector<ThreadPost> Order;
  // Latest activity first; threads of the same last post time in post order of their first
  // posts, those that start a ring after all others.
  std::vector<Thread> Threads;
  // Per post: its parent's index (kNoPost for none), its thread's place in Threads, whether
  // it names a parent that the log does not hold, and where its replies lie in Replies.
  std::vector<std::uint32_t> Parent;
  std::vector<std::uint32_t> ThreadOf;
  std::vector<bool> ParentMissing;
  std::vector<std::uint32_t> RepliesBegin;  // Posts() + 1 entries
  std::vector<std::uint32_t> Replies;

  std::size_t Posts() const { return Parent.size(); }
};

// A parent number names the first post with that number; a post that names itself has none.
ThreadTree BuildThreadTree(const std::vector<PostKey>& keys);

}  // namespace quorvel::archive
