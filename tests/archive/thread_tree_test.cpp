// Threads from the parent field: tree order, depths, missing parents, repeated numbers, rings,
// and the order of the threads.
#include "archive/thread_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvel::PostKey;
using quorvel::archive::BuildThreadTree;
using quorvel::archive::kNoPost;

// Builds thread trees from lists of post keys and checks their shape. Each table row is flattened
// into one string per thread, so order, nesting and depth are compared together, while the back
// references from post to thread are checked along the way. A separate test builds a single chain
// of 200000 replies to cover depth.
struct TreeCase {
  const char* name;
  std::vector<PostKey> keys;  // number, parent, time, occurrence; in the order of the sort
  // Each thread, latest activity first: "number/depth" of its posts in tree order.
  std::vector<std::string> threads;
  // Runs parallel to keys, not to threads. A parent of 0 means none and does not count as missing.
  std::vector<bool> parentMissing;
};

const TreeCase kTreeCases[] = {
    {"RepliesUnderTheirParents",
     {{1, 0, 10, 0}, {2, 1, 20, 0}, {3, 1, 30, 0}, {4, 2, 40, 0}},
     {"1/0 2/1 4/2 3/1"},
     {false, false, false, false}},
    {"LatestActivityFirst",
     {{1, 0, 10, 0}, {2, 0, 20, 0}, {3, 1, 30, 0}},
     {"1/0 3/1", "2/0"},
     {false, false, false}},
    {"SameActivityKeepsPostOrder",
     {{1, 0, 10, 0}, {2, 0, 10, 0}},
     {"1/0", "2/0"},
     {false, false}},
    {"MissingParentStartsAThread",
     {{1, 0, 10, 0}, {5, 9, 20, 0}, {6, 5, 30, 0}},
     {"5/0 6/1", "1/0"},
     {false, true, false}},
    {"RepeatedNumberParentIsTheFirst",
     {{5, 0, 10, 0}, {5, 0, 20, 1}, {7, 5, 30, 0}},
     {"5/0 7/1", "5/0"},
     {false, false, false}},
    {"ItselfAsParentIsNone",
     {{3, 3, 10, 0}},
     {"3/0"},
     {false}},
    {"RingStartsAtItsFirstPost",
     {{1, 0, 10, 0}, {10, 11, 20, 0}, {11, 10, 30, 0}},
     {"10/0 11/1", "1/0"},
     {false, false, false}},
    // 1 hangs from the ring of 2 and 3: it comes under the ring, not in a thread of its own.
    {"RepliesHangingFromARingJoinIt",
     {{1, 3, 10, 0}, {2, 3, 20, 0}, {3, 2, 30, 0}, {4, 1, 40, 0}, {5, 0, 35, 0}},
     {"2/0 3/1 1/2 4/3", "5/0"},
     {false, false, false, false, false}},
    {"ParentAfterItsReply",
     {{2, 3, 10, 0}, {3, 0, 20, 0}},
     {"3/0 2/1"},
     {false, false}},
    {"NoPosts", {}, {}, {}},
};

class ThreadTrees : public testing::TestWithParam<TreeCase> {};

TEST_P(ThreadTrees, HoldEveryPostOnce) {
  const TreeCase& c = GetParam();
  const auto tree = BuildThreadTree(c.keys);
  std::vector<std::string> threads;
  for (std::size_t place = 0; place < tree.Threads.size(); ++place) {
    const auto& thread = tree.Threads[place];
    std::string text;
    // Order holds the posts of all threads, and each thread owns the range from Begin up to but
    // not including End.
    for (std::size_t k = thread.Begin; k < thread.End; ++k) {
      if (!text.empty()) text += ' ';
      const auto& post = tree.Order[k];
      // Post is an index into keys, not a post number; numbers can repeat, so only the index tells
      // two posts apart.
      text += std::to_string(c.keys[post.Post].Number) + "/" + std::to_string(post.Depth);
      EXPECT_EQ(tree.ThreadOf[post.Post], place);
    }
    EXPECT_EQ(tree.Order[thread.Begin].Post, thread.Root);
    threads.push_back(text);
  }
  EXPECT_EQ(threads, c.threads);
  EXPECT_EQ(tree.ParentMissing, c.parentMissing);
  // Together with the texts above, this catches posts that were dropped or listed twice.
  EXPECT_EQ(tree.Order.size(), c.keys.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadTrees, testing::ValuesIn(kTreeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThreadTree, ChainAsLongAsTheLogNeedsNoRecursion) {
  std::vector<PostKey> keys;
  // Each post answers the one before it, and the first has parent 0. A walk that called itself for
  // each reply would go 200000 calls deep and could exhaust the stack.
  for (std::int32_t n = 1; n <= 200000; ++n) keys.push_back({n, n - 1, n, 0});
  const auto tree = BuildThreadTree(keys);
  // Has to stop the test on failure, because the checks below read Threads[0].
  ASSERT_EQ(tree.Threads.size(), 1u);
  EXPECT_EQ(tree.Order.back().Depth, 199999u);
  // Parent holds indices too: the last post, number 200000, answers number 199999, which sits at
  // index 199998.
  EXPECT_EQ(tree.Parent.back(), 199998u);
  EXPECT_EQ(tree.Parent.front(), kNoPost);
  EXPECT_EQ(tree.Threads[0].FirstTime, 1);
  EXPECT_EQ(tree.Threads[0].LastTime, 200000);
}

}  // namespace
