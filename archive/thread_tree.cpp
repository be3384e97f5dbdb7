#include "archive/thread_tree.h"

#include <algorithm>
#include <utility>

namespace quorvel::archive {

namespace {

// Appends the thread under `root` to the order, depth first with replies in post order;
// without recursion, since a chain of replies can be as long as the log.
void AppendThread(ThreadTree& tree, std::uint32_t root, std::vector<bool>& placed,
                  const std::vector<PostKey>& keys) {
  Thread thread;
  thread.Root = root;
  thread.Begin = static_cast<std::uint32_t>(tree.Order.size());
  thread.FirstTime = thread.LastTime = keys[root].PostTime;
  std::vector<ThreadPost> stack{{root, 0}};
  placed[root] = true;
  while (!stack.empty()) {
    const ThreadPost post = stack.back();
    stack.pop_back();
    tree.Order.push_back(post);
    thread.FirstTime = std::min(thread.FirstTime, keys[post.Post].PostTime);
    thread.LastTime = std::max(thread.LastTime, keys[post.Post].PostTime);
    // Pushed last reply first, so that the first comes out first.
    for (std::uint32_t k = tree.RepliesBegin[post.Post + 1]; k-- > tree.RepliesBegin[post.Post];) {
      const std::uint32_t reply = tree.Replies[k];
      if (placed[reply]) continue;
      placed[reply] = true;
      stack.push_back({reply, post.Depth + 1});
    }
  }
  thread.End = static_cast<std::uint32_t>(tree.Order.size());
  tree.Threads.push_back(thread);
}

}  // namespace

ThreadTree BuildThreadTree(const std::vector<PostKey>& keys) {
  const auto count = static_cast<std::uint32_t>(keys.size());
  ThreadTree tree;
  tree.Parent.assign(count, kNoPost);
  tree.ParentMissing.assign(count, false);
  tree.RepliesBegin.assign(count + 1, 0);
  {
    // (number, index) by number, the first post of each number first; gone before the threads
    // are laid out.
    std::vector<std::pair<std::int32_t, std::uint32_t>> byNumber(count);
    for (std::uint32_t i = 0; i < count; ++i) byNumber[i] = {keys[i].Number, i};
    std::sort(byNumber.begin(), byNumber.end());
    auto firstWithNumber = [&](std::int32_t number) -> std::uint32_t {
      auto found = std::lower_bound(byNumber.begin(), byNumber.end(),
                                    std::pair<std::int32_t, std::uint32_t>{number, 0});
      return found != byNumber.end() && found->first == number ? found->second : kNoPost;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
      if (keys[i].Parent == 0) continue;
      const std::uint32_t parent = firstWithNumber(keys[i].Parent);
      if (parent == kNoPost) {
        tree.ParentMissing[i] = true;
      } else if (parent != i) {
        tree.Parent[i] = parent;
        ++tree.RepliesBegin[parent + 1];
      }
    }
  }
  for (std::uint32_t i = 0; i < count; ++i) tree.RepliesBegin[i + 1] += tree.RepliesBegin[i];
  tree.Replies.assign(tree.RepliesBegin[count], 0);
  {
    std::vector<std::uint32_t> filled(tree.RepliesBegin.begin(), tree.RepliesBegin.end() - 1);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (tree.Parent[i] != kNoPost) tree.Replies[filled[tree.Parent[i]]++] = i;
    }
  }

  tree.Order.reserve(count);
  // Room for a thread per post without a parent: the rings are rare, so that the list does not
  // grow by doubling beyond the threads of a large log.
  tree.Threads.reserve(static_cast<std::size_t>(
      std::count(tree.Parent.begin(), tree.Parent.end(), kNoPost)));
  std::vector<bool> placed(count, false);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (tree.Parent[i] == kNoPost) AppendThread(tree, i, placed, keys);
  }
  // What is left hangs in rings, or from one: each ring's first post starts a thread, and the
  // posts hanging from the ring are its replies there, so that a post's parent and replies are
  // always on its thread's page. The parent of a post left is left too, so the walk up from one
  // comes round to a post it went through, on the ring; every post it went through is placed
  // with that ring's thread, and no walk goes through it again.
  std::vector<bool> walked;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (placed[i]) continue;
    if (walked.empty()) walked.assign(count, false);
    std::uint32_t onRing = i;
    for (; !walked[onRing]; onRing = tree.Parent[onRing]) walked[onRing] = true;
    std::uint32_t first = onRing;
    for (std::uint32_t k = tree.Parent[onRing]; k != onRing; k = tree.Parent[k])
      first = std::min(first, k);
    AppendThread(tree, first, placed, keys);
  }

  // Latest activity first; the threads are renumbered in place, the order of posts stays.
  std::vector<std::uint32_t> byActivity(tree.Threads.size());
  for (std::uint32_t t = 0; t < byActivity.size(); ++t) byActivity[t] = t;
  std::stable_sort(byActivity.begin(), byActivity.end(), [&](std::uint32_t a, std::uint32_t b) {
    return tree.Threads[a].LastTime > tree.Threads[b].LastTime;
  });
  // Thread t takes the place byActivity[t] held, cycle by cycle; a place done points to itself.
  for (std::uint32_t start = 0; start < byActivity.size(); ++start) {
    if (byActivity[start] == start) continue;
    const Thread first = tree.Threads[start];
    std::uint32_t at = start;
    while (byActivity[at] != start) {
      const std::uint32_t from = byActivity[at];
      tree.Threads[at] = tree.Threads[from];
      byActivity[at] = at;
      at = from;
    }
    tree.Threads[at] = first;
    byActivity[at] = at;
  }
  std::vector<std::uint32_t>().swap(byActivity);
  tree.ThreadOf.assign(count, 0);
  for (std::uint32_t t = 0; t < tree.Threads.size(); ++t) {
    for (std::uint32_t k = tree.Threads[t].Begin; k < tree.Threads[t].End; ++k)
      tree.ThreadOf[tree.Order[k].Post] = t;
  }
  return tree;
}

}  // namespace quorvel::archive
