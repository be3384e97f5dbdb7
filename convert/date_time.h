// Post times: seconds since 1970 UTC turned into local date-times, and date-times written out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/regional.h"

namespace quorvel {

// Days since 1899-12-30 00:00, the fraction being the time of day.
using TDateTime = double;

// A date-time's calendar date and clock time (proleptic Gregorian), as the writers show it.
struct DateAndTime {
  std::int64_t year = 0;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int dayOfWeek = 0;  // 0 for Sunday
};

// Rounded to the millisecond first, so that a post time is never shown a second early.
DateAndTime SplitDateTime(TDateTime value);

// SplitDateTime for values that mostly fall on the day of the one before, as the posts of a log
// do: the calendar of the last day is kept. One per thread.
class DateSplitter {
 public:
  DateAndTime Split(TDateTime value);

 private:
  bool known_ = false;
  std::int64_t day_ = 0;
  DateAndTime date_{};
};

// 1970-01-01 00:00 UTC on the clock of a time zone's standard time: 25569 - Bias / 1440, the
// bias in minutes with UTC = local time + bias (a run's TConvertOptions::TimeZoneBias).
constexpr TDateTime TimeBaseForBias(int biasMinutes) { return 25569.0 - biasMinutes / 1440.0; }

// timeBase + t / 86400.
TDateTime time_tToDateTime(std::int32_t postTime, TDateTime timeBase);

// Writes `value` after `pattern`: yyyy, yy, mm, dd, hh (24-hour), nn, ss, "/" and ":" become
// the date and time separators; every other character is copied.
std::string FormatPostTime(std::string_view pattern, TDateTime value,
                           RegionalSeparators separators = {});
void AppendPostTime(std::string& out, std::string_view pattern, TDateTime value,
                    RegionalSeparators separators = {});

}  // namespace quorvel
