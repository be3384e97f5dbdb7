#include "convert/post_collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "convert/format_text.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::Sjis;

int Sign(int value) { return (value > 0) - (value < 0); }

// A small deterministic generator (SplitMix64), the same on every platform.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A value from 0 to n - 1.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  std::int32_t Between(std::int32_t low, std::int32_t high) {
    return low + static_cast<std::int32_t>(Below(static_cast<std::uint64_t>(high - low + 1)));
  }

 private:
  std::uint64_t state_;
};

// A post or parent number in five-digit form: many shared values, many of six digits, numbers
// near 10000 and 100000 where the order by text differs from the order by value, a few negative.
std::string NumberText(Generator& random, const std::vector<std::int32_t>& shared) {
  std::uint64_t kind = random.Below(100);
  std::int32_t value;
  if (kind < 30)
    value = shared[random.Below(shared.size())];
  else if (kind < 55)
    value = random.Between(1, 99999);
  else if (kind < 80)
    value = random.Between(100000, 200000);
  else if (kind < 95)
    value = random.Below(2) ? random.Between(9990, 10020) : random.Between(99990, 100020);
  else
    value = -random.Between(1, 99999);
  return FiveDigits(value);
}

// Normalised post lines: number "<>" parent "<>" and 14 fields, each followed by "<>".
std::vector<std::string> GeneratedLines(std::size_t count) {
  const std::vector<std::string> words = {"",
                                          "",
                                          "abc",
                                          "ABC",
                                          "Abc",
                                          "aBc",
                                          "hello",
                                          "Hello World",
                                          "HELLO world",
                                          "x",
                                          "X",
                                          "12",
                                          "0",
                                          "9z",
                                          "taro@example.jp",
                                          "example.jp/~taro",
                                          "1000000000",
                                          "192.0.2.1",
                                          "a b",
                                          "&gt;&lt;",
                                          "-",
                                          "a>b",
                                          Sjis("日本語"),
                                          Sjis("ｶﾀｶﾅ"),
                                          Sjis("カタカナ"),
                                          Sjis("ひらがな"),
                                          Sjis("表示"),
                                          Sjis("ＡＢＣ"),
                                          Sjis("ａｂｃ"),
                                          Sjis("ソフト"),
                                          Sjis("件名ABC")};
  Generator random(20240917);
  std::vector<std::int32_t> shared;
  for (int i = 0; i < 40; ++i)
    shared.push_back(i % 2 ? random.Between(1, 99999) : random.Between(100000, 200000));

  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = NumberText(random, shared) + "<>";
    line += random.Below(3) == 0 ? std::string("00000") : NumberText(random, shared);
    line += "<>";
    for (int field = 0; field < 14; ++field) {
      line += words[random.Below(words.size())];
      line += "<>";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = GeneratedLines(3000);
  return lines;
}

struct LeadingCase {
  const char* name;
  const char* a;
  const char* b;
  std::optional<int> expected;
};

void PrintTo(const LeadingCase& c, std::ostream* os) { *os << c.name; }

const LeadingCase kLeadingCases[] = {
    {"SmallerNumber", "00001<>00000<>z<>", "00002<>00000<>a<>", -1},
    {"LargerNumber", "00010<>00000<>a<>", "00009<>00009<>z<>", 1},
    {"ShorterTextFirst", "10000<>00000<>z<>", "100000<>00000<>a<>", -1},
    {"SixDigitsBeforeNextFive", "100000<>00000<>z<>", "10001<>00000<>a<>", -1},
    {"SixDigitsAfterNinesNot", "99999<>00000<>a<>", "100000<>00000<>a<>", 1},
    {"SameNumberSmallerParent", "00003<>00001<>z<>", "00003<>00002<>a<>", -1},
    {"SameNumberLongerParent", "00003<>100000<>a<>", "00003<>10000<>z<>", 1},
    {"SameNumbersUndecided", "00003<>00001<>z<>", "00003<>00001<>a<>", std::nullopt},
    {"NegativeNumberUndecided", "-00005<>00000<>a<>", "00001<>00000<>a<>", std::nullopt},
    {"NegativeParentUndecided", "00005<>-00001<>a<>", "00005<>00001<>a<>", std::nullopt},
    {"NoSeparatorUndecided", "00005", "00006<>00000<>", std::nullopt},
    {"NotANumberUndecided", "abc<>00000<>", "00006<>00000<>", std::nullopt},
    {"ElevenDigitsUndecided", "12345678901<>00000<>", "00006<>00000<>", std::nullopt},
};

class PostOrderLeading : public ::testing::TestWithParam<LeadingCase> {};

TEST_P(PostOrderLeading, AnswersOnlyWhenTheNumbersDecide) {
  const LeadingCase& c = GetParam();
  EXPECT_EQ(CompareLeadingNumbers(c.a, c.b), c.expected);
  std::optional<int> reversed;
  if (c.expected) reversed = -*c.expected;
  EXPECT_EQ(CompareLeadingNumbers(c.b, c.a), reversed);
}

INSTANTIATE_TEST_SUITE_P(Cases, PostOrderLeading, ::testing::ValuesIn(kLeadingCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class PostOrderLocale : public ::testing::TestWithParam<const char*> {
 protected:
  PostLineOrder order_{GetParam(), CodePage::Cp932()};
};

TEST_P(PostOrderLocale, SeparatorsBeforeDigitsAndDigitsAscending) {
  const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (std::size_t i = 0; i < std::size(digits); ++i) {
    EXPECT_LT(order_.Compare("<", digits[i]), 0) << digits[i];
    EXPECT_LT(order_.Compare(">", digits[i]), 0) << digits[i];
    if (i + 1 < std::size(digits)) {
      EXPECT_LT(order_.Compare(digits[i], digits[i + 1]), 0) << digits[i];
    }
  }
  EXPECT_LT(order_.Compare("10000<>", "100000<>"), 0);
  EXPECT_LT(order_.Compare("100000<>", "10001<>"), 0);
  EXPECT_LT(order_.Compare("00001<>00002<>", "00001<>000020<>"), 0);
  EXPECT_GT(order_.Compare("99999<>", "100000<>"), 0);
}

TEST_P(PostOrderLocale, LetterCaseIgnored) {
  EXPECT_EQ(order_.Compare("a", "A"), 0);
  EXPECT_EQ(order_.Compare("Hello World", "hELLO wORLD"), 0);
  EXPECT_EQ(order_.Compare("00001<>00000<>Abc<>", "00001<>00000<>aBC<>"), 0);
  EXPECT_LT(order_.Compare("00001<>00000<>abc<>", "00001<>00000<>ABD<>"), 0);
}

TEST_P(PostOrderLocale, FastPathAgreesWithFullComparison) {
  const std::vector<std::string>& lines = Lines();
  std::map<std::string, std::vector<std::size_t>> byNumber;
  for (std::size_t i = 0; i < lines.size(); ++i)
    byNumber[lines[i].substr(0, lines[i].find("<>"))].push_back(i);

  Generator random(7);
  bool byNumberSeen = false, byParentSeen = false, undecidedSeen = false;
  for (int n = 0; n < 20000; ++n) {
    const std::string& a = lines[random.Below(lines.size())];
    // Half of the pairs share their post number, so the parents or the rest must decide.
    const std::string* b = &lines[random.Below(lines.size())];
    if (n % 2) {
      const auto& same = byNumber[a.substr(0, a.find("<>"))];
      b = &lines[same[random.Below(same.size())]];
    }
    std::optional<int> fast = CompareLeadingNumbers(a, *b);
    if (!fast) {
      undecidedSeen = true;
      continue;
    }
    (a.substr(0, a.find("<>")) == b->substr(0, b->find("<>")) ? byParentSeen : byNumberSeen) = true;
    ASSERT_EQ(Sign(*fast), Sign(order_.Compare(a, *b))) << a << "\n" << *b;
  }
  // The sample reaches every way the fast path can answer.
  EXPECT_TRUE(byNumberSeen);
  EXPECT_TRUE(byParentSeen);
  EXPECT_TRUE(undecidedSeen);
}

TEST_P(PostOrderLocale, SortGivesAscendingLines) {
  std::vector<std::string_view> sorted(Lines().begin(), Lines().end());
  order_.Sort(sorted);

  for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
    ASSERT_LE(order_.Compare(sorted[i], sorted[i + 1]), 0) << sorted[i] << "\n" << sorted[i + 1];
  // Every line is still there once.
  std::vector<std::string> before(Lines()), after(sorted.begin(), sorted.end());
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Locales, PostOrderLocale, ::testing::Values("", "ja_JP", "en_US", "de_DE"),
                         [](const auto& param_info) {
                           std::string locale = param_info.param;
                           return locale.empty() ? std::string("root") : locale;
                         });

}  // namespace
}  // namespace quorvel
