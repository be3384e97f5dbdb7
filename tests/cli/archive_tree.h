// A web archive's folder as the tests read it: every file's bytes by its path.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace quorvel::test {

using Tree = std::map<std::string, std::string>;  // path within the folder -> bytes

// Every file under `folder`, hidden ones too; a link is listed as "-> target".
inline Tree ReadTree(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(folder).string();
    if (it->is_symlink())
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      tree[name] = ReadFile(it->path().string());
  }
  return tree;
}

// The same names and, file by file, the same bytes; a difference names its file only.
inline void ExpectSameTree(const Tree& actual, const Tree& expected) {
  std::vector<std::string> actualNames, expectedNames;
  for (const auto& entry : actual) actualNames.push_back(entry.first);
  for (const auto& entry : expected) expectedNames.push_back(entry.first);
  ASSERT_EQ(actualNames, expectedNames);
  for (const auto& [name, bytes] : expected)
    EXPECT_TRUE(actual.at(name) == bytes) << name << " differs";
}

// Whether the path is, or lies below, a name a run writes under until it takes its own:
// ".NAME.quorvel-" and twelve hexadecimal digits.
inline bool IsHiddenOfOurs(const std::string& path) {
  static const std::regex hidden("(^|/)\\.[^/]+\\.quorvel-[0-9a-f]{12}(/|$)");
  return std::regex_search(path, hidden);
}

// The tree without such names, and how many files have them.
inline Tree WithoutHiddenFiles(Tree tree) {
  std::erase_if(tree, [](const auto& entry) { return IsHiddenOfOurs(entry.first); });
  return tree;
}
inline std::size_t HiddenFiles(const Tree& tree) {
  return static_cast<std::size_t>(std::count_if(
      tree.begin(), tree.end(), [](const auto& entry) { return IsHiddenOfOurs(entry.first); }));
}

// The pages of the tree that are cut short: every page ends with its closing tag.
inline std::vector<std::string> PagesNotWhole(const Tree& tree) {
  std::vector<std::string> cut;
  for (const auto& [name, bytes] : tree)
    if (name.ends_with(".html") && !IsHiddenOfOurs(name) && !bytes.ends_with("</html>\n"))
      cut.push_back(name);
  return cut;
}

// The links that lead nowhere, as "page -> link": those of every page a reader reaches from the
// archive's first pages (index.html, months.html, search.html) through relative links, and the
// thread pages the search files name (as "012/12345.html", from threads/).
inline std::vector<std::string> BrokenLinks(const Tree& tree) {
  namespace fs = std::filesystem;
  std::vector<std::string> broken;
  std::set<std::string> seen;
  std::vector<std::string> pages = {"index.html", "months.html", "search.html"};
  static const std::regex link("(?:href|src)=\"([^\"#?]*)");
  while (!pages.empty()) {
    const std::string page = pages.back();
    pages.pop_back();
    if (!seen.insert(page).second) continue;
    const auto found = tree.find(page);
    if (found == tree.end()) {
      broken.push_back("-> " + page);
      continue;
    }
    if (!page.ends_with(".html")) continue;
    const fs::path folder = fs::path(page).parent_path();
    const std::string& bytes = found->second;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), link);
         it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1].str();
      // Web addresses in posts lead elsewhere.
      if (target.empty() || target.find(':') != std::string::npos) continue;
      const std::string resolved = (folder / target).lexically_normal().string();
      if (tree.count(resolved) == 0)
        broken.push_back(page + " -> " + target);
      else
        pages.push_back(resolved);
    }
  }
  static const std::regex thread("[0-9]{3}/[0-9]{5}(?:-[0-9]+)?\\.html");
  for (const auto& [name, bytes] : tree) {
    if (!name.starts_with("search/") || IsHiddenOfOurs(name)) continue;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), thread);
         it != std::sregex_iterator(); ++it)
      if (tree.count("threads/" + it->str()) == 0) broken.push_back(name + " -> " + it->str());
  }
  return broken;
}

}  // namespace quorvel::test
