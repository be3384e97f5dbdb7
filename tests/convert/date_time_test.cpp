#include "convert/date_time.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace quorvel {
namespace {

using test::ScopedTimeZone;

constexpr const char* kMailPattern = "yyyy/mm/dd hh:nn:ss";
constexpr const char* kNiftyPattern = "( 1)   yy/mm/dd hh:nn";
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

class DateTimeTest : public ::testing::Test {
 protected:
  static std::string Format(int bias, std::int32_t postTime, const char* pattern,
                            RegionalSeparators separators = {}) {
    return FormatPostTime(pattern, time_tToDateTime(postTime, TimeBaseForBias(bias)),
                          separators);
  }
};

// The time base is the date-time of post time 0, 1970-01-01 00:00 UTC, on the local clock.
TEST_F(DateTimeTest, TimeBaseIsTheEpochOnTheLocalClock) {
  const struct {
    int bias;
    const char* expected;
  } cases[] = {
      {0, "1970/01/01 00:00:00"},
      {-540, "1970/01/01 09:00:00"},
      {-330, "1970/01/01 05:30:00"},
      {-345, "1970/01/01 05:45:00"},
      {300, "1969/12/31 19:00:00"},
      {720, "1969/12/31 12:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bias);
    EXPECT_EQ(FormatPostTime(kMailPattern, TimeBaseForBias(c.bias)), c.expected);
  }
}

// Date-times count days from 1899-12-30: 1970-01-01 is 25569, 2000-01-01 36526 and 2000-03-01,
// the day after a leap day, 36586.
TEST_F(DateTimeTest, PostTimesGiveTheDaysOfKnownDates) {
  const struct {
    const char* what;
    int bias;
    std::int32_t postTime;
    TDateTime expected;
  } cases[] = {
      {"1970-01-01 00:00 UTC", 0, 0, 25569.0},
      {"1969-12-31 00:00 UTC", 0, -86400, 25568.0},
      {"2000-01-01 00:00 UTC", 0, 946684800, 36526.0},
      {"2000-02-29 00:00 UTC", 0, 951782400, 36585.0},
      {"2000-03-01 00:00 UTC", 0, 951868800, 36586.0},
      {"2000-03-01 00:00 in Japan", -540, 951836400, 36586.0},
      {"2000-03-01 12:00 in Japan", -540, 951879600, 36586.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(time_tToDateTime(c.postTime, TimeBaseForBias(c.bias)), c.expected);
  }
}

TEST_F(DateTimeTest, ComputedFromTheLocalTimeZone) {
  const struct {
    const char* tz;
    const char* epoch;  // post time 0 on the zone's standard clock
  } cases[] = {
      {"JST-9", "1970/01/01 09:00:00"},
      {"IST-5:30", "1970/01/01 05:30:00"},
      {"UTC0", "1970/01/01 00:00:00"},
      {"EST5EDT,M3.2.0,M11.1.0", "1969/12/31 19:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(FormatPostTime(kMailPattern, time_tToDateTime(0, TimeBaseForBias(TimeZoneBias()))),
              c.epoch);
  }
}

TEST_F(DateTimeTest, WritesThePostTimeMovedByTheBias) {
  const struct {
    const char* what;
    int bias;
    std::int32_t postTime;
    const char* pattern;
    RegionalSeparators separators;
    const char* expected;
  } cases[] = {
      {"epoch in Japan", -540, 0, kMailPattern, {}, "1970/01/01 09:00:00"},
      {"epoch in UTC", 0, 0, kMailPattern, {}, "1970/01/01 00:00:00"},
      {"a second before the epoch", 0, -1, kMailPattern, {}, "1969/12/31 23:59:59"},
      {"largest post time", 0, kMax, kMailPattern, {}, "2038/01/19 03:14:07"},
      {"smallest post time", 0, kMin, kMailPattern, {}, "1901/12/13 20:45:52"},
      {"largest post time in Japan", -540, kMax, kMailPattern, {}, "2038/01/19 12:14:07"},
      {"smallest post time west of UTC", 600, kMin, kMailPattern, {}, "1901/12/13 10:45:52"},
      {"mail pattern", -540, 1000000000, kMailPattern, {}, "2001/09/09 10:46:40"},
      {"meeting-room pattern", -540, 1000000000, kNiftyPattern, {}, "( 1)   01/09/09 10:46"},
      {"dot as date separator", -540, 1000000000, kMailPattern, {'.', ':'},
       "2001.09.09 10:46:40"},
      {"both separators", -540, 1000000000, kMailPattern, {'-', '.'}, "2001-09-09 10.46.40"},
      {"half-hour bias", -330, 0, kMailPattern, {}, "1970/01/01 05:30:00"},
      {"half-hour bias later", -330, 1000000000, kMailPattern, {}, "2001/09/09 07:16:40"},
      {"west of UTC goes back a day", 300, 0, kMailPattern, {}, "1969/12/31 19:00:00"},
      {"year 2000 gives yy 00", -540, 946652400, kNiftyPattern, {}, "( 1)   00/01/01 00:00"},
      {"last second of 1999", 0, 946684799, kMailPattern, {}, "1999/12/31 23:59:59"},
      {"leap day of 2000", 0, 951825600, kMailPattern, {}, "2000/02/29 12:00:00"},
      {"leap day of 1904", 0, -2077747200, kMailPattern, {}, "1904/02/29 00:00:00"},
      {"the day after the leap day of 2000", 0, 951868800, kMailPattern, {}, "2000/03/01 00:00:00"},
      {"leap day of 2004", 0, 1078012800, kMailPattern, {}, "2004/02/29 00:00:00"},
      {"leap day of 2024", 0, 1709164800, kMailPattern, {}, "2024/02/29 00:00:00"},
      {"1234567890", 0, 1234567890, kMailPattern, {}, "2009/02/13 23:31:30"},
      {"lone letters drop the leading zero", 0, 981173106, "y/m/d h:n:s", {}, "01/2/3 4:5:6"},
      {"three or more y give four digits", 0, 981173106, "yyy|yyyyy", {}, "2001|2001"},
      {"longer runs give two digits", 0, 981173106, "mmm ddd hhh", {}, "02 03 04"},
      {"other characters copied", 0, 981173106, "yyyy-mm-ddThh!", {}, "2001-02-03T04!"},
      {"capitals are no pattern letters", 0, 981173106, "YYYY MM", {}, "YYYY MM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Format(c.bias, c.postTime, c.pattern, c.separators), c.expected);
  }
}

TEST_F(DateTimeTest, AppendKeepsWhatIsThere) {
  std::string out = "Date: ";
  AppendPostTime(out, kMailPattern, time_tToDateTime(1000000000, TimeBaseForBias(-540)));
  EXPECT_EQ(out, "Date: 2001/09/09 10:46:40");
}

// The whole range of post times, against the C library's own calendar: the double of a date-time
// never shifts a second, a minute or a day.
TEST_F(DateTimeTest, ExactToTheSecondOverThePostTimeRange) {
  for (int bias : {0, -540, -330, -345, 300, 720, -840}) {
    SCOPED_TRACE(bias);
    const TDateTime timeBase = TimeBaseForBias(bias);
    for (std::int64_t t = kMin;; t += 99991) {
      if (t > kMax) t = kMax;
      const std::time_t shifted = static_cast<std::time_t>(t - bias * 60);
      std::tm tm{};
      ASSERT_NE(gmtime_r(&shifted, &tm), nullptr);
      char expected[80];
      std::snprintf(expected, sizeof expected, "%04d/%02d/%02d %02d:%02d:%02d",
                    tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec);
      ASSERT_EQ(FormatPostTime(kMailPattern,
                               time_tToDateTime(static_cast<std::int32_t>(t), timeBase)),
                expected)
          << "post time " << t;
      if (t == kMax) break;
    }
  }
}

TEST_F(DateTimeTest, SummerPostsShowStandardTime) {
  ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  const TDateTime timeBase = TimeBaseForBias(TimeZoneBias());
  const std::time_t july = 994248000;  // 2001-07-04 12:00:00 UTC
  std::tm local{};
  ASSERT_NE(localtime_r(&july, &local), nullptr);
  ASSERT_EQ(local.tm_isdst, 1);
  ASSERT_EQ(local.tm_hour, 8);  // the summer clock
  EXPECT_EQ(FormatPostTime(kMailPattern, time_tToDateTime(994248000, timeBase)),
            "2001/07/04 07:00:00");
}

TEST_F(DateTimeTest, ValuesBeforeTheBaseDayCountBackwards) {
  const struct {
    TDateTime value;
    const char* expected;
  } cases[] = {
      {0.0, "1899/12/30 00:00:00"},
      {-0.25, "1899/12/29 18:00:00"},
      {-1.5, "1899/12/28 12:00:00"},
      {60.0, "1900/02/28 00:00:00"},
      {61.0, "1900/03/01 00:00:00"},  // 1900 has no leap day
      {36585.0, "2000/02/29 00:00:00"},
      {2.0 - 0.4 / 86400000.0, "1900/01/01 00:00:00"},  // rounds up to the next day
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FormatPostTime(kMailPattern, c.value), c.expected);
  }
}

TEST_F(DateTimeTest, TheMailPatternReadsAsAnyOtherPattern) {
  // The mail header's pattern is written without reading it; a trailing letter that is no
  // pattern element makes the pattern read element by element.
  const std::string read = std::string(kMailPattern) + "x";
  // 2958465.99 is late on the last day of the year 9999 and 2958466.0 is the day after; -693594.0
  // is the day before year 1 begins. Out there the test asks only that both ways agree.
  const TDateTime values[] = {0.0,        -1.5,       25569.0,   36892.5 + 1.0 / 86400.0,
                              2958465.99, 2958466.0,  -693594.0, -700000.0,
                              1e9,        -1e9,       44927.999999};
  for (RegionalSeparators separators : {RegionalSeparators{}, RegionalSeparators{'-', '.'}}) {
    for (TDateTime value : values) {
      SCOPED_TRACE(value);
      const std::string expected = FormatPostTime(read, value, separators);
      EXPECT_EQ(FormatPostTime(kMailPattern, value, separators) + "x", expected);
    }
  }
}

// The splitter keeps the calendar of the last day; it splits every value as SplitDateTime does,
// whether the next falls on the same day, the next one, an earlier one or far away.
TEST_F(DateTimeTest, SplitterKeepingTheDaySplitsAsSplitDateTime) {
  // The order matters: the same day again, a value that rounds into the next day, that day itself,
  // a step back, values below zero, then far and non-finite ones. The ordinary values at the end
  // show that nothing kept from those spoils a later split.
  const TDateTime values[] = {36892.25, 36892.75,  36893.0 - 0.4 / 86400000.0, 36893.0,
                              36892.9,  0.0,       -0.25,  -1.5,  -1.25,  2958465.99,
                              1e12,     -1e12,     std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), 36892.5, 36892.5};
  DateSplitter splitter;
  for (TDateTime value : values) {
    SCOPED_TRACE(value);
    const DateAndTime expected = SplitDateTime(value);
    const DateAndTime split = splitter.Split(value);
    EXPECT_EQ(split.year, expected.year);
    EXPECT_EQ(split.month, expected.month);
    EXPECT_EQ(split.day, expected.day);
    EXPECT_EQ(split.dayOfWeek, expected.dayOfWeek);
    EXPECT_EQ(split.hour, expected.hour);
    EXPECT_EQ(split.minute, expected.minute);
    EXPECT_EQ(split.second, expected.second);
  }
}

}  // namespace
}  // namespace quorvel
