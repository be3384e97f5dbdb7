// Removing a folder tree through descriptors: links go as links, and a folder swapped for a link
// or for another folder stops the removal, whatever the link names is left as it was.
#include "platform/folder_handle.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

// Another user's swap as the removal descends: when `swapOnOpen` is set, the folder of that
// name is renamed away (to NAME.moved) and a link to `swapTarget` takes its place just before
// it is opened without following a link.
namespace {
std::atomic<const char*> swapOnOpen{nullptr};
std::string swapTarget;
}  // namespace

extern "C" int openat(int folder, const char* name, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
                          ? static_cast<mode_t>(va_arg(rest, int))
                          : 0;
  va_end(rest);
  const char* swapped = swapOnOpen.load();
  if (swapped != nullptr && (flags & O_NOFOLLOW) && std::strcmp(name, swapped) == 0 &&
      swapOnOpen.compare_exchange_strong(swapped, nullptr)) {
    ::renameat(folder, name, folder, (std::string(name) + ".moved").c_str());
    ::symlinkat(swapTarget.c_str(), folder, name);
  }
  static const auto real =
      reinterpret_cast<int (*)(int, const char*, int, ...)>(dlsym(RTLD_NEXT, "openat"));
  return real(folder, name, flags, mode);
}

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Every file below `folder`, links as "-> target", in order.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) name += " -> " + fs::read_symlink(it->path()).string();
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A tree of folders and files to remove at dir/tree, with links that lead out of it to
// dir/outside, which must stay.
void MakeTrees(const TempDir& dir) {
  fs::create_directories(dir.Path() / "tree/inner/deeper");
  fs::create_directories(dir.Path() / "tree/empty");
  WriteFile(dir.File("tree/top.txt"), "top");
  WriteFile(dir.File("tree/inner/a.txt"), "a");
  WriteFile(dir.File("tree/inner/deeper/b.txt"), "b");
  fs::create_directories(dir.Path() / "outside/folder");
  WriteFile(dir.File("outside/kept.txt"), "kept");
  WriteFile(dir.File("outside/folder/more.txt"), "more");
  fs::create_directory_symlink(dir.Path() / "outside/folder", dir.Path() / "tree/inner/to-folder");
  fs::create_symlink(dir.Path() / "outside/kept.txt", dir.Path() / "tree/to-file");
  fs::create_symlink("nowhere", dir.Path() / "tree/dangling");
}

TEST(RemoveTreeAtTest, RemovesEverythingAndLinksAsLinks) {
  TempDir dir;
  MakeTrees(dir);
  const std::vector<std::string> outside = Listing(dir.Path() / "outside");
  const FolderHandle parent = FolderHandle::Open(dir.Path().string());
  const FolderHandle tree = parent.OpenFolder("tree");
  ASSERT_TRUE(tree.IsOpen());
  const Removal removal = RemoveTreeAt(parent, "tree", tree);
  EXPECT_EQ(removal.end, Removal::Whole) << removal.where;
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Path() / "tree")));
  EXPECT_EQ(Listing(dir.Path() / "outside"), outside);
}

TEST(RemoveTreeAtTest, EmptyFolderKeepsWhatItIsToldToKeep) {
  TempDir dir;
  MakeTrees(dir);
  const FolderHandle tree = FolderHandle::Open(dir.File("tree"));
  const Removal removal =
      EmptyFolder(tree, [](std::string_view name) { return name == "top.txt"; });
  EXPECT_EQ(removal.end, Removal::Whole) << removal.where;
  EXPECT_EQ(Listing(dir.Path() / "tree"), std::vector<std::string>{"top.txt"});
}

// A swap made before or during the removal, by `swap` (in the test's folder) or as the removal
// opens the folder `swapOnOpen`: the removal stops at `where`, and the folder the link names
// keeps everything.
struct SwapCase {
  const char* name;
  void (*swap)(const TempDir& dir);
  const char* swapOnOpen;
  const char* where;
};

void PrintTo(const SwapCase& row, std::ostream* os) { *os << row.name; }

const SwapCase kSwapCases[] = {
    {"TheFolderForALink",
     [](const TempDir& dir) {
       fs::rename(dir.Path() / "tree", dir.Path() / "tree.moved");
       fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "tree");
     },
     nullptr, "tree"},
    {"TheFolderForAnotherFolder",
     [](const TempDir& dir) {
       fs::rename(dir.Path() / "tree", dir.Path() / "tree.moved");
       fs::create_directory(dir.Path() / "tree");
       WriteFile(dir.File("tree/other.txt"), "other");
     },
     nullptr, "tree"},
    {"AFolderInsideAsItIsOpened", nullptr, "inner", "tree/inner"},
    {"AFolderTwoDownAsItIsOpened", nullptr, "deeper", "tree/inner/deeper"},
};

class RemoveTreeAtSwap : public testing::TestWithParam<SwapCase> {};

TEST_P(RemoveTreeAtSwap, StopsThereAndFollowsNothing) {
  TempDir dir;
  MakeTrees(dir);
  const std::vector<std::string> outside = Listing(dir.Path() / "outside");
  const FolderHandle parent = FolderHandle::Open(dir.Path().string());
  const FolderHandle tree = parent.OpenFolder("tree");
  ASSERT_TRUE(tree.IsOpen());
  if (GetParam().swap) GetParam().swap(dir);
  // What was swapped in for the folder itself, when it is a folder.
  const std::vector<std::string> swappedIn =
      GetParam().swap && fs::is_directory(fs::symlink_status(dir.Path() / "tree"))
          ? Listing(dir.Path() / "tree")
          : std::vector<std::string>{};
  swapTarget = dir.File("outside");
  swapOnOpen = GetParam().swapOnOpen;
  const Removal removal = RemoveTreeAt(parent, "tree", tree);
  swapOnOpen = nullptr;
  EXPECT_EQ(removal.end, Removal::Stopped);
  EXPECT_EQ(removal.where, GetParam().where);
  EXPECT_EQ(Listing(dir.Path() / "outside"), outside);
  if (!swappedIn.empty()) {
    EXPECT_EQ(Listing(dir.Path() / "tree"), swappedIn);
  }
  if (GetParam().swap) {
    // Nothing was removed, not even of the held folder.
    EXPECT_EQ(ReadFile(dir.File("tree.moved/inner/deeper/b.txt")), "b");
  } else {
    // The folder swapped out was never entered.
    EXPECT_FALSE(fs::is_empty(dir.Path() / (std::string(GetParam().where) + ".moved")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveTreeAtSwap, testing::ValuesIn(kSwapCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quorvel
