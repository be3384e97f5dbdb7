// The search index's keys and lists: which characters a post is filed under and where, the
// numbers of the lists, and the lists built in parts and joined, or a band of keys at a time.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/search_index.h"
#include "archive/search_keys.h"
#include "archive/search_spill.h"
#include "tests/test_support.h"

namespace {

using quorvel::archive::AppendIndexNumber;
using quorvel::archive::ForEachKey;
using quorvel::archive::GroupBytes;
using quorvel::archive::IsCaseless;
using quorvel::archive::IsListed;
using quorvel::archive::KeyBand;
using quorvel::archive::KeyLists;
using quorvel::archive::NamedKey;
using quorvel::archive::NamedKeys;
using quorvel::archive::NameKeys;
using quorvel::archive::ReadIndexNumber;
using quorvel::archive::ScriptFile;
using quorvel::archive::SearchKey;
using quorvel::archive::SpilledKeys;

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

// The keys of a text as "key@place", in the order found.
std::vector<std::string> KeysOf(const std::u32string& text) {
  std::vector<std::string> keys;
  ForEachKey(text, [&](SearchKey key, std::uint32_t place) {
    std::string shown;
    for (char32_t c : {key.first, key.second, key.third}) {
      if (c == 0) continue;
      shown += c < 0x80 ? std::string(1, static_cast<char>(c)) : "U+" + std::to_string(c);
    }
    keys.push_back(shown + "@" + std::to_string(place));
  });
  return keys;
}

TEST(SearchKeys, AsciiLettersFoldedAndNoKeyAcrossFieldsOrLines) {
  // name "Ab", subject "É", body "c\nd\te", "XYZ!"
  EXPECT_EQ(KeysOf(U"Ab\x1f\u00C9\x1f" U"c\nd\te XYZ!"),
            (std::vector<std::string>{"a@0", "ab@0", "b@1", "U+201@3", "c@5", "d@7", "e@9", "e @9",
                                      "e x@9", " @10", " x@10", " xy@10", "x@11", "xy@11",
                                      "xyz@11", "y@12", "yz@12", "yz!@12", "z@13", "z!@13",
                                      "!@14"}));
}

TEST(SearchKeys, TextsAreWidthFoldedFieldByField) {
  quorvel::PostKey key;
  quorvel::archive::ShownPost post;
  post.Key = &key;
  post.Name = "ＯＢ ｶ";
  post.Subject = "ﾞﾃｽﾄ";
  post.Body = "ﾊﾟ\n１";
  std::u32string text;
  std::string scratch;
  quorvel::archive::AppendSearchText(text, post, scratch);
  // The subject's mark joins nothing across the fields.
  EXPECT_EQ(text, U"OB カ\x1f\u3099テスト\x1fパ\n1");
  EXPECT_EQ(KeysOf(U"OB"), (std::vector<std::string>{"o@0", "ob@0", "b@1"}));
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

// Posts, some with many places of one key, some with listed characters.
std::vector<std::u32string> Posts() {
  std::vector<std::u32string> posts;
  for (int n = 0; n < 600; ++n) {
    const char32_t letter = static_cast<char32_t>(n % 26);
    std::u32string text = U"name" + std::u32string(1, U'a' + letter) + U"\x1fsubject\x1f";
    for (int k = 0; k < n % 7; ++k) text += U"abc ";
    // Some lists long enough for a file of their own.
    for (int k = 0; k < n % 3 * 30; ++k)
      text += U"long list of places " + std::u32string(1, U'A' + letter);
    if (n % 50 == 0) text += U"ΟΔΟΣ Ⅻ";
    if (n % 3 == 0) text += U"\u3042\u3044\U0001F600";
    posts.push_back(text);
  }
  return posts;
}

void Build(KeyLists& lists, std::uint32_t first, std::uint32_t end) {
  const std::vector<std::u32string> posts = Posts();
  for (std::uint32_t id = first; id < end; ++id) lists.Add(id, posts[id]);
}

// The quoted strings of a script in order, escapes left as they are.
std::vector<std::string> Strings(const std::string& script) {
  std::vector<std::string> strings;
  for (std::size_t at = script.find('"'); at != std::string::npos; at = script.find('"', at + 1)) {
    std::size_t end = at + 1;
    while (script[end] != '"') end += script[end] == '\\' ? 2u : 1u;
    strings.push_back(script.substr(at + 1, end - at - 1));
    at = end;
  }
  return strings;
}

// Every key of the files with its list: the strings after a file's name come in pairs.
std::map<std::string, std::string> Entries(const std::vector<ScriptFile>& files) {
  std::map<std::string, std::string> entries;
  for (const ScriptFile& file : files) {
    const std::vector<std::string> strings = Strings(file.Script);
    EXPECT_EQ(strings.size() % 2, 1u) << file.Name;
    for (std::size_t k = 1; k + 1 < strings.size(); k += 2) {
      const bool added = entries.emplace(strings[k], strings[k + 1]).second;
      EXPECT_TRUE(added) << strings[k] << " twice";
    }
  }
  return entries;
}

// A band built whole in one part.
KeyBand Whole(std::uint32_t band, std::uint32_t bands) {
  KeyLists lists(band, bands);
  Build(lists, 0, 600);
  lists.Flush();
  return KeyBand(band, bands, std::move(lists));
}

// The files of a band and the names of the table of contents, as the archive writes them.
std::vector<ScriptFile> Write(const KeyBand& band, std::uint32_t groups, std::vector<NamedKey>& named) {
  const KeyBand::Files files = band.Place(groups, named);
  std::vector<ScriptFile> scripts;
  for (std::size_t k = 0; k < files.Names.size(); ++k)
    scripts.push_back({files.Names[k], band.Script(files, k)});
  return scripts;
}

// The posts' lists built in parts, spilled to a scratch file in `bands` bands, the parts stored
// out of their order.
struct Spilled {
  quorvel::test::TempDir dir;
  std::unique_ptr<SpilledKeys> keys;
  KeyLists listed{0, 1};
  explicit Spilled(std::uint32_t bands) {
    const int fd = ::open(dir.File("scratch").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    keys = std::make_unique<SpilledKeys>(fd, dir.Path().string(), bands);
    // One part empty, one of a single post.
    const std::vector<std::uint32_t> bounds = {0, 1, 250, 250, 400, 600};
    for (std::size_t k = bounds.size() - 1; k-- > 0;) {
      KeyLists part(0, 1);
      Build(part, bounds[k], bounds[k + 1]);
      part.Flush();
      listed.AddListed(part);
      keys->Store(part, bounds[k] * 8 + k);
    }
  }
  KeyBand Band(std::uint32_t band, std::uint32_t bands) {
    KeyLists lists(band, bands);
    std::string buffer;
    keys->Read(band, bands, buffer, [&](std::string_view records) { lists.Join(records); });
    return KeyBand(band, bands, std::move(lists));
  }
};

TEST(SearchKeyLists, BuiltInPartsSpilledAndJoinedIsBuiltWhole) {
  const KeyBand whole = Whole(0, 1);
  Spilled spilled(4);
  const KeyBand joined = spilled.Band(0, 1);

  std::vector<NamedKey> wholeNamed, joinedNamed;
  const std::vector<ScriptFile> wholeFiles = Write(whole, 4, wholeNamed);
  const std::vector<ScriptFile> joinedFiles = Write(joined, 4, joinedNamed);
  ASSERT_EQ(joinedFiles.size(), wholeFiles.size());
  for (std::size_t k = 0; k < wholeFiles.size(); ++k) {
    EXPECT_EQ(joinedFiles[k].Name, wholeFiles[k].Name);
    EXPECT_EQ(joinedFiles[k].Script, wholeFiles[k].Script) << wholeFiles[k].Name;
  }
  const NamedKeys wholeNames = NameKeys(wholeNamed, 1), joinedNames = NameKeys(joinedNamed, 1);
  EXPECT_EQ(joinedNames.Trigrams, wholeNames.Trigrams);
  EXPECT_EQ(joinedNames.Bigrams, wholeNames.Bigrams);
  EXPECT_NE(wholeNames.Trigrams, "");
  EXPECT_EQ(spilled.listed.Listed(), (std::vector<char32_t>{U'Δ', U'Ο', U'Σ', U'Ⅻ'}));

  // The bytes that set the groups' count: those of the lists the groups hold, as joined.
  GroupBytes tally;
  std::string buffer;
  spilled.keys->Read(0, 1, buffer, [&](std::string_view records) { tally.Add(records); });
  std::size_t bytes = 0;
  for (const ScriptFile& file : wholeFiles) {
    if (file.Name[0] != 'k') continue;
    const std::vector<std::string> strings = Strings(file.Script);
    for (std::size_t k = 2; k < strings.size(); k += 2) bytes += strings[k].size() + 8;
  }
  EXPECT_EQ(tally.Bytes(), bytes);
  // The fewest groups, a power of two, of at most kGroupBytes each.
  const std::uint32_t groups = quorvel::archive::GroupsFor(bytes, 1);
  EXPECT_GE(groups * quorvel::archive::kGroupBytes, bytes);
  EXPECT_LT(groups / 2 * quorvel::archive::kGroupBytes, bytes);
  EXPECT_EQ(quorvel::archive::GroupsFor(40000, 2), 8u);
}

// Bands divide the keys: each key's list is written by one band, whole, in a group of its band.
// Read back from the spilled lists in bands as well, fewer than they were spilled in.
TEST(SearchKeyLists, BandsHoldEveryKeyOnce) {
  std::vector<NamedKey> wholeNamed;
  const std::vector<ScriptFile> wholeFiles = Write(Whole(0, 1), 8, wholeNamed);
  Spilled spilled(8);
  std::vector<ScriptFile> banded;
  std::vector<NamedKey> named, spilledNamed;
  for (std::uint32_t band = 0; band < 4; ++band) {
    std::vector<ScriptFile> read = Write(spilled.Band(band, 4), 8, spilledNamed);
    EXPECT_EQ(Entries(read), Entries(Write(Whole(band, 4), 8, named)));
    for (const ScriptFile& file : read) {
      if (file.Name[0] == 'k') {
        EXPECT_EQ(std::stoi(file.Name.substr(1)) % 4, static_cast<int>(band));
      }
      banded.push_back(file);
    }
  }
  EXPECT_EQ(Entries(banded), Entries(wholeFiles));
  EXPECT_GT(Entries(banded).size(), 100u);
  // The same groups; each long list in a file of its own, named by its key.
  std::vector<std::string> groups;
  for (const ScriptFile& file : banded) {
    if (file.Name[0] == 'k') {
      groups.push_back(file.Name);
    } else {
      EXPECT_EQ(Entries({file}).size(), 1u) << file.Name;
    }
  }
  EXPECT_EQ(groups.size(), 8u);
  // The table of contents names the same keys, by band, then by hash.
  const auto namedSet = [](const NamedKeys& keys) {
    std::vector<std::string> names = Strings(keys.Unigrams + keys.Bigrams + keys.Trigrams);
    std::sort(names.begin(), names.end());
    return names;
  };
  const NamedKeys names = NameKeys(named, 4);
  EXPECT_EQ(namedSet(names), namedSet(NameKeys(wholeNamed, 1)));
  EXPECT_EQ(NameKeys(spilledNamed, 4).Trigrams, names.Trigrams);
  EXPECT_NE(names.Trigrams.find("\"lon\","), std::string::npos) << names.Trigrams;
  std::uint32_t band = 0, hash = 0;
  std::sort(named.begin(), named.end(), [](const NamedKey& a, const NamedKey& b) {
    return (a.hash & 3) != (b.hash & 3) ? (a.hash & 3) < (b.hash & 3) : a.hash < b.hash;
  });
  for (const NamedKey& key : named) {
    EXPECT_TRUE((key.hash & 3) > band || ((key.hash & 3) == band && key.hash >= hash));
    band = key.hash & 3;
    hash = key.hash;
  }
}

TEST(SearchKeyLists, NamedKeysFilesAreNamedByTheirCharacters) {
  EXPECT_EQ(quorvel::archive::NamedKeyFile({U'あ', U'い', 0}), "c3042-3044-0");
  EXPECT_EQ(quorvel::archive::NamedKeyFile({U'a', 0, 0}), "c61-0-0");
  EXPECT_EQ(quorvel::archive::NamedKeyFile({U'\U0001F600', U'x', U'y'}), "c1f600-78-79");
}

// The list of `key` in the files: each post holding it, and for a bigram its places.
std::string ListIn(const std::vector<ScriptFile>& files, const std::string& key) {
  const auto entries = Entries(files);
  const auto found = entries.find(key);
  if (found == entries.end()) return "";
  const std::string& numbers = found->second;
  std::string shown;
  std::size_t at = 0;
  for (std::int64_t id = -1; at < numbers.size();) {
    id += ReadIndexNumber(numbers, at) + 1;
    shown += (shown.empty() ? "" : " ") + std::to_string(id);
    if (key.size() < 3) continue;
    for (std::int64_t place = -1, more = 1; more;) {
      const std::uint32_t value = ReadIndexNumber(numbers, at);
      place += (value >> 1) + 1;
      more = value & 1;
      shown += ":" + std::to_string(place);
    }
  }
  return shown;
}

TEST(SearchKeyLists, ListsHoldThePostsAndPlacesOfEachKey) {
  KeyLists lists(0, 1);
  lists.Add(64, U"xabc\x1f\x1f" U"ABC abc");
  lists.Add(70, U"b\x1f" U"a\x1f" U"ab");
  lists.Add(200, U"\x1f\x1f" U"cabc");
  lists.Flush();
  std::vector<NamedKey> named;
  const std::vector<ScriptFile> files = Write(KeyBand(0, 1, std::move(lists)), 1, named);
  // Places, in the text with the separators, for three characters only.
  EXPECT_EQ(ListIn(files, "abc"), "64:1:6:10 200:3");
  EXPECT_EQ(ListIn(files, "ab"), "64 70 200");
  EXPECT_EQ(ListIn(files, "a"), "64 70 200");
  EXPECT_EQ(ListIn(files, "ba"), "");
  EXPECT_EQ(ListIn(files, "c a"), "64:8");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Name, "k0");
}

}  // namespace

namespace {

// The ranges of n.js's chunks, read as the page reads them.
std::vector<std::pair<std::int64_t, std::int64_t>> NumberRanges(const std::string& script) {
  const std::string head = "quorvelSearchNumbers(128,\"";
  EXPECT_EQ(script.substr(0, head.size()), head);
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  std::size_t at = head.size();
  const auto next = [&] {
    std::uint64_t value = 0;
    for (;;) {
      std::uint64_t digit = static_cast<std::uint64_t>(script[at++] - '0');
      if (digit > 44) digit -= 1;
      value = value * 32 + (digit & 31);
      if (digit < 32) return value;
    }
  };
  std::int64_t least = 0;
  while (script[at] != '"') {
    const std::uint64_t step = next();
    least += step % 2 ? -static_cast<std::int64_t>((step + 1) / 2) : static_cast<std::int64_t>(step / 2);
    ranges.emplace_back(least, least + static_cast<std::int64_t>(next()));
  }
  EXPECT_EQ(script.substr(at), "\");\n");
  return ranges;
}

TEST(SearchNumbers, EachChunkTellsTheRangeOfItsPostsNumbers) {
  std::vector<quorvel::PostKey> keys;
  for (std::int32_t n = 1; n <= 256; ++n) keys.push_back({n, 0, 0, 0});
  keys[200].Number = 199;  // a repeated number
  keys.push_back({5, 0, 0, 0});
  keys.push_back({INT32_MAX, 0, 0, 0});
  keys.push_back({INT32_MIN, 0, 0, 0});
  const std::string script = quorvel::archive::NumbersScript(keys);
  EXPECT_EQ(script.find_first_of("\\", 0), std::string::npos);
  EXPECT_EQ(NumberRanges(script),
            (std::vector<std::pair<std::int64_t, std::int64_t>>{
                {1, 128}, {129, 256}, {INT32_MIN, INT32_MAX}}));
  EXPECT_EQ(NumberRanges(quorvel::archive::NumbersScript({})).size(), 0u);
}

}  // namespace
