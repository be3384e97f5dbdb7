// The search index's keys and lists: which characters a post is filed under and where, the
// numbers of the lists, and the lists of a range built in parts and joined.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "archive/search_index.h"
#include "archive/search_keys.h"

namespace {

using quorvel::archive::AppendIndexNumber;
using quorvel::archive::ForEachKey;
using quorvel::archive::IsCaseless;
using quorvel::archive::IsListed;
using quorvel::archive::RangeContents;
using quorvel::archive::RangeIndex;
using quorvel::archive::ReadIndexNumber;
using quorvel::archive::ScriptFile;
using quorvel::archive::SearchKey;

TEST(SearchIndexNumbers, ReadBackAndNeverAQuoteOrABackslash) {
  const std::vector<std::uint32_t> values = {0, 1, 31, 32, 33, 1023, 1024, 65535, 1u << 30,
                                             UINT32_MAX};
  std::string text;
  for (std::uint32_t value : values) AppendIndexNumber(text, value);
  EXPECT_EQ(text.find_first_of("\"\\"), std::string::npos) << text;
  std::size_t at = 0;
  for (std::uint32_t value : values) EXPECT_EQ(ReadIndexNumber(text, at), value);
  EXPECT_EQ(at, text.size());
  // Small numbers, the most of a list, take one character.
  std::string small;
  AppendIndexNumber(small, 31);
  EXPECT_EQ(small.size(), 1u);
}

// The keys of a text as "key@place", unigrams and bigrams, in the order found.
std::vector<std::string> KeysOf(const std::u32string& text) {
  std::vector<std::string> keys;
  ForEachKey(text, [&](SearchKey key, std::uint32_t place) {
    std::string shown;
    for (char32_t c : {key.first, key.second}) {
      if (c == 0) continue;
      shown += c < 0x80 ? std::string(1, static_cast<char>(c)) : "U+" + std::to_string(c);
    }
    keys.push_back(shown + "@" + std::to_string(place));
  });
  return keys;
}

TEST(SearchKeys, AsciiLettersFoldedAndNoKeyAcrossFieldsOrLines) {
  // name "Ab", subject "É", body "c\nd\te"
  EXPECT_EQ(KeysOf(U"Ab\x1f\u00C9\x1f" U"c\nd\te"),
            (std::vector<std::string>{"a@0", "ab@0", "b@1", "U+201@3", "c@5", "d@7", "e@9"}));
}

struct CaseCase {
  char32_t c;
  bool caseless;
};

TEST(SearchKeys, CaselessBlocksHoldNoLetterWithCase) {
  const CaseCase cases[] = {
      {U'あ', true},       {U'ア', true},       {U'漢', true},  {U'。', true},
      {U'ｶ', true},        {U'！', true},       {U'ａ', true},  {U'…', true},
      {U'①', true},        {U'\U0001F600', true}, {U'\uFFFD', true},
      {U'Ａ', false},      {U'Ⓐ', false},       {U'Ⅻ', false},  {U'Σ', false},
      {U'Д', false},       {U'É', false},       {U'\u212A', false}, {U'\u0130', false},
  };
  for (const CaseCase& row : cases) {
    EXPECT_EQ(IsCaseless(row.c), row.caseless) << static_cast<std::uint32_t>(row.c);
    EXPECT_EQ(IsListed(row.c), !row.caseless) << static_cast<std::uint32_t>(row.c);
  }
  EXPECT_FALSE(IsListed(U'A'));
}

// The posts of a range, some with many places of one key, some with listed characters.
std::vector<std::u32string> Posts() {
  std::vector<std::u32string> posts;
  for (int n = 0; n < 600; ++n) {
    std::u32string text = U"name" + std::u32string(1, U'a' + n % 26) + U"\x1fsubject\x1f";
    for (int k = 0; k < n % 7; ++k) text += U"ab ";
    if (n % 50 == 0) text += U"ΟΔΟΣ Ⅻ";
    if (n % 3 == 0) text += U"\u3042\u3044\U0001F600";
    posts.push_back(text);
  }
  return posts;
}

void Build(RangeIndex& index, std::uint32_t first, std::uint32_t end) {
  const std::vector<std::u32string> posts = Posts();
  for (std::uint32_t id = first; id < end; ++id) index.Add(1000 + id, posts[id]);
}

TEST(SearchRangeIndex, BuiltInPartsIsBuiltWhole) {
  RangeIndex whole(1000);
  Build(whole, 0, 600);
  std::vector<RangeIndex> parts(4, RangeIndex(1000));
  Build(parts[0], 0, 1);
  Build(parts[1], 1, 250);
  // An empty part among them.
  Build(parts[3], 250, 600);
  RangeIndex joined = std::move(parts[0]);
  for (std::size_t k = 1; k < parts.size(); ++k) joined.Append(std::move(parts[k]));

  std::vector<ScriptFile> wholeFiles, joinedFiles;
  RangeContents wholeContents, joinedContents;
  whole.Write(2, wholeFiles, wholeContents);
  joined.Write(2, joinedFiles, joinedContents);
  ASSERT_EQ(joinedFiles.size(), wholeFiles.size());
  for (std::size_t k = 0; k < wholeFiles.size(); ++k) {
    EXPECT_EQ(joinedFiles[k].Name, wholeFiles[k].Name);
    EXPECT_EQ(joinedFiles[k].Script, wholeFiles[k].Script) << wholeFiles[k].Name;
  }
  EXPECT_EQ(joinedContents.Groups, wholeContents.Groups);
  EXPECT_EQ(joinedContents.CommonBigrams, wholeContents.CommonBigrams);
  EXPECT_EQ(joined.Listed(), whole.Listed());
  EXPECT_EQ(whole.Listed(), (std::vector<char32_t>{U'Δ', U'Ο', U'Σ', U'Ⅻ'}));
}

// The list of `key` in the files: "posts" for each post of the range holding it, its id and, for
// a bigram, its places.
std::string ListIn(const std::vector<ScriptFile>& files, const std::string& key) {
  const std::regex entry("\"" + key + "\",\"([^\"]*)\"");
  for (const ScriptFile& file : files) {
    std::smatch found;
    if (!std::regex_search(file.Script, found, entry)) continue;
    const std::string numbers = found[1].str();
    std::string shown;
    std::size_t at = 0;
    for (std::int64_t id = -1; at < numbers.size();) {
      id += ReadIndexNumber(numbers, at) + 1;
      shown += (shown.empty() ? "" : " ") + std::to_string(id);
      if (key.size() < 2) continue;
      for (std::int64_t place = -1, more = 1; more;) {
        const std::uint32_t value = ReadIndexNumber(numbers, at);
        place += (value >> 1) + 1;
        more = value & 1;
        shown += ":" + std::to_string(place);
      }
    }
    return shown;
  }
  return "";
}

TEST(SearchRangeIndex, ListsHoldThePostsAndPlacesOfEachKey) {
  RangeIndex index(64);
  index.Add(64, U"xab\x1f\x1f" U"AB ab");
  index.Add(70, U"b\x1f" U"a\x1f");
  index.Add(200, U"\x1f\x1f" U"cab");
  std::vector<ScriptFile> files;
  RangeContents contents;
  index.Write(1, files, contents);
  // Ids from the range's first post; places in the text with the separators.
  EXPECT_EQ(ListIn(files, "ab"), "0:1:5:8 136:3");
  EXPECT_EQ(ListIn(files, "a"), "0 6 136");
  EXPECT_EQ(ListIn(files, "ba"), "");
  EXPECT_EQ(ListIn(files, "b "), "0:6");
  for (const ScriptFile& file : files) EXPECT_EQ(file.Name.substr(0, 3), "k1-");
}

}  // namespace
