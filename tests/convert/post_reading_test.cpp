#include "convert/post_reading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {
namespace {

struct OccurrenceCase {
  const char* name;
  std::vector<std::int32_t> numbers;  // in line order
  std::vector<std::uint32_t> expected;
};

// Six-digit and negative numbers sort by their text, out of numeric order; numbers far apart
// take the long way. Every way counts the same.
const OccurrenceCase kOccurrenceCases[] = {
    {"Empty", {}, {}},
    {"InOrder", {1, 2, 2, 3, 3, 3}, {0, 0, 1, 0, 1, 2}},
    {"SixDigitsSortBeforeFive", {100000, 100000, 99999, 99999, 100001}, {0, 1, 0, 1, 0}},
    {"NegativeNumbers", {-1, -2, -2, -1, 0}, {0, 0, 1, 1, 0}},
    {"Scattered", {5, 7, 5, 7, 5}, {0, 0, 1, 1, 2}},
    {"FarApart", {INT32_MIN, INT32_MAX, INT32_MIN, 0, INT32_MAX}, {0, 0, 1, 0, 1}},
};

class Occurrence : public ::testing::TestWithParam<OccurrenceCase> {};

TEST_P(Occurrence, CountsTheCopiesBeforeEachLine) {
  const OccurrenceCase& c = GetParam();
  std::vector<PostLine> posts(c.numbers.size());
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < c.numbers.size(); ++i) {
    posts[i].number = c.numbers[i];
    lines.push_back(FiveDigits(c.numbers[i]) + "<>00000<>");
  }
  EXPECT_EQ(Occurrences(posts), c.expected);
  const std::vector<std::string_view> entries(lines.begin(), lines.end());
  EXPECT_EQ(Occurrences(entries), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Occurrence, ::testing::ValuesIn(kOccurrenceCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quorvel
