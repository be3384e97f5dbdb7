/*
 * Checks how date and time separators are derived from strftime-style formats, how they are read
 * from the current time locale, and how the standard offset from UTC is read from TZ. The table
 * tests name each row with a trace so a failure shows its case. Locale and time zone are
 * process-wide state, so the tests that change them put the old values back.
 */
#include "platform/regional.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "test_support.h"

namespace quorvel {
namespace {

using test::ScopedTimeZone;

TEST(SeparatorsFromFormatsTest, OneByteBetweenTheFirstTwoFields) {
  const struct {
    const char* what;
    // Owned strings, because the Shift-JIS rows come from temporaries that are gone once the table
    // is built.
    std::string dateFormat;
    std::string timeFormat;
    // Expected separator. In "%%d.%m-%d" the "%%" and the "d." after it are plain text, so the
    // first two fields are %m and %d and the result is '-'. Rows without exactly one byte between
    // two numeric fields expect '/' here and ':' for the time.
    char date;
    char time;
  } cases[] = {
      {"C locale", "%m/%d/%y", "%H:%M:%S", '/', ':'},
      {"dots", "%d.%m.%Y", "%H.%M.%S", '.', '.'},
      {"ISO date", "%Y-%m-%d", "%H:%M", '-', ':'},
      {"Japanese in UTF-8: three bytes", "%Y年%m月%d日", "%H時%M分%S秒", '/', ':'},
      {"Japanese in Shift-JIS: two bytes", test::Sjis("%Y年%m月%d日"), test::Sjis("%H時%M分"),
       '/', ':'},
      {"%D and %T", "%D", "%T", '/', ':'},
      {"%F and %R", "%F", "%R", '-', ':'},
      {"%r", "%d/%m/%Y", "%r", '/', ':'},
      {"E and O modifiers", "%Od.%Om.%EY", "%OH.%OM", '.', '.'},
      {"flags and widths", "%-d.%_m.%4Y", "%_H-%02M", '.', '-'},
      {"text before the first field", "Date: %d.%m.%Y", "at %H.%M", '.', '.'},
      {"%% is text, not a field", "%%d.%m-%d", "%H%%%M", '-', '%'},
      {"space", "%d %m %Y", "%H %M", ' ', ' '},
      {"tab written as %t", "%d%t%m", "%H%t%M", '\t', '\t'},
      {"one byte outside ASCII", "%d\xB7%m", "%H\xB7%M", '\xB7', '\xB7'},
      {"nothing between", "%Y%m%d", "%H%M%S", '/', ':'},
      {"a name between the numbers", "%e-%b-%Y", "%I %p %M", '/', ':'},
      {"a name before the numbers", "%a %d.%m.%Y", "%p %I.%M", '.', '.'},
      {"one field only", "%Y", "%H", '/', ':'},
      {"unfinished second field", "%d.%", "%H:%E", '/', ':'},
      {"empty formats", "", "", '/', ':'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegionalSeparators s = SeparatorsFromFormats(c.dateFormat, c.timeFormat);
    EXPECT_EQ(s.Date, c.date);
    EXPECT_EQ(s.Time, c.time);
  }
}

TEST(SeparatorsFromFormatsTest, DefaultsAreSlashAndColon) {
  RegionalSeparators s;
  EXPECT_EQ(s.Date, '/');
  EXPECT_EQ(s.Time, ':');
}

TEST(CurrentSeparatorsTest, TakenFromTheTimeLocale) {
  const char* current = std::setlocale(LC_TIME, nullptr);
  // Copied, since a later setlocale call may overwrite the string it returned.
  const std::string saved = current ? current : "C";
  ASSERT_NE(std::setlocale(LC_TIME, "C"), nullptr);
  RegionalSeparators s = CurrentSeparators();
  // Restored before the checks, so later tests in this process run under the locale they started
  // with.
  std::setlocale(LC_TIME, saved.c_str());
  EXPECT_EQ(s.Date, '/');
  EXPECT_EQ(s.Time, ':');
}

TEST(TimeZoneBiasTest, StandardTimeMinutesWestOfUtc) {
  const struct {
    const char* tz;
    // Positive is west of UTC, the sign POSIX uses in TZ: "IST-5:30" gives -(5 * 60 + 30) = -330.
    // The EST5EDT row stays 300 on any date, though clocks there are at 240 in summer.
    int bias;
  } cases[] = {
      {"JST-9", -540},
      {"IST-5:30", -330},
      {"NPT-5:45", -345},
      {"UTC0", 0},
      {"HST10", 600},
      {"<+14>-14", -840},
      {"EST5EDT,M3.2.0,M11.1.0", 300},  // daylight saving is left out
      {"No/Such_Zone", 0},              // unreadable: UTC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    // Lives for one row, so TZ is back to its old value before the next row sets its own.
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(TimeZoneBias(), c.bias);
  }
}

}  // namespace
}  // namespace quorvel
