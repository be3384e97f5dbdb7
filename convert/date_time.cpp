#include "convert/date_time.h"

#include <charconv>
#include <cmath>

#include "convert/format_text.h"

namespace quorvel {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kDaysTo1970 = 25569;
// Far beyond any post time; keeps the day arithmetic in range for absurd or infinite values.
constexpr double kMsLimit = 1e17;

// Days since 1970-01-01 to a proleptic Gregorian date, in whole numbers so that no day is lost
// to rounding (the 400-year era method).
void CivilFromDays(std::int64_t days, DateAndTime& dt) {
  dt.dayOfWeek = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  days += 719468;  // counted from 0000-03-01, so that the leap day ends the year
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<std::int64_t>(days - era * 146097);
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
  dt.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  dt.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  dt.year = yearOfEra + era * 400 + (dt.month <= 2 ? 1 : 0);
}

}  // namespace

namespace {

// Rounded to the millisecond first: the double of a post time lies a hair beside its second, and
// must not be cut down to the second before. The date-time is taken as a plain count of days,
// so a value before 1899-12-30 counts backwards from there; a value that is no number counts as 0.
// Gives the day and the milliseconds into it.
std::int64_t DayOf(TDateTime value, std::int64_t& msOfDay) {
  double ms = std::round(value * static_cast<double>(kMsPerDay));
  if (std::isnan(ms)) ms = 0;
  if (ms > kMsLimit) ms = kMsLimit;
  if (ms < -kMsLimit) ms = -kMsLimit;
  const auto total = static_cast<std::int64_t>(ms);
  std::int64_t days = total / kMsPerDay;
  msOfDay = total % kMsPerDay;
  if (msOfDay < 0) {
    msOfDay += kMsPerDay;
    --days;
  }
  return days;
}

void SetClock(DateAndTime& dt, std::int64_t msOfDay) {
  const auto seconds = static_cast<int>(msOfDay / 1000);
  dt.hour = seconds / 3600;
  dt.minute = seconds / 60 % 60;
  dt.second = seconds % 60;
}

}  // namespace

DateAndTime SplitDateTime(TDateTime value) {
  std::int64_t msOfDay;
  const std::int64_t days = DayOf(value, msOfDay);
  DateAndTime dt{};
  CivilFromDays(days - kDaysTo1970, dt);
  SetClock(dt, msOfDay);
  return dt;
}

DateAndTime DateSplitter::Split(TDateTime value) {
  std::int64_t msOfDay;
  const std::int64_t days = DayOf(value, msOfDay);
  if (!known_ || days != day_) {
    date_ = DateAndTime{};
    CivilFromDays(days - kDaysTo1970, date_);
    day_ = days;
    known_ = true;
  }
  DateAndTime dt = date_;
  SetClock(dt, msOfDay);
  return dt;
}

namespace {

void AppendTwoDigits(std::string& out, int value) {
  char digits[2];
  PutTwoDigits(digits, value);
  out.append(digits, 2);
}

void AppendNumber(std::string& out, int value, std::size_t run) {
  if (run == 1) {
    char digits[2];
    out.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + 2, value).ptr - digits));
    return;
  }
  AppendTwoDigits(out, value);
}

// At least four digits; years before 1 are counted as in ISO 8601 (0 is 1 BC) with a "-".
void AppendYear(std::string& out, std::int64_t year) { AppendZeroFilled(out, year, 4); }

// The mail header's pattern, which every block writes: written in one piece, without reading
// the pattern, for the years that take four digits.
constexpr std::string_view kMailDatePattern = "yyyy/mm/dd hh:nn:ss";

bool AppendMailDate(std::string& out, const DateAndTime& dt, RegionalSeparators separators) {
  if (dt.year < 0 || dt.year > 9999) return false;
  char text[kMailDatePattern.size()];
  auto two = [&text](std::size_t at, int value) { PutTwoDigits(text + at, value); };
  const int year = static_cast<int>(dt.year);
  two(0, year / 100);
  two(2, year % 100);
  text[4] = separators.Date;
  two(5, dt.month);
  text[7] = separators.Date;
  two(8, dt.day);
  text[10] = ' ';
  two(11, dt.hour);
  text[13] = separators.Time;
  two(14, dt.minute);
  text[16] = separators.Time;
  two(17, dt.second);
  out.append(text, sizeof text);
  return true;
}

bool IsPatternLetter(char c) {
  return c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 'n' || c == 's';
}

}  // namespace

TDateTime time_tToDateTime(std::int32_t postTime, TDateTime timeBase) {
  return timeBase + postTime / 86400.0;
}

// A run of one pattern letter is one element. Runs of other lengths than those of the system's
// patterns: "y" and "yy" give the two-digit year, three or more "y" the four-digit year; a single
// "m", "d", "h", "n" or "s" gives the number without a leading zero, two or more give two digits.
// Letters are lower case; "Y", "M" and the like are copied as they stand.
void AppendPostTime(std::string& out, std::string_view pattern, TDateTime value,
                    RegionalSeparators separators) {
  const DateAndTime dt = SplitDateTime(value);
  if (pattern == kMailDatePattern && AppendMailDate(out, dt, separators)) return;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const char c = pattern[pos];
    if (c == '/') {
      out.push_back(separators.Date);
      ++pos;
      continue;
    }
    if (c == ':') {
      out.push_back(separators.Time);
      ++pos;
      continue;
    }
    if (!IsPatternLetter(c)) {
      std::size_t end = pos + 1;
      while (end < pattern.size() && !IsPatternLetter(pattern[end]) && pattern[end] != '/' &&
             pattern[end] != ':')
        ++end;
      out.append(pattern.substr(pos, end - pos));
      pos = end;
      continue;
    }
    std::size_t run = 1;
    while (pos + run < pattern.size() && pattern[pos + run] == c) ++run;
    pos += run;
    switch (c) {
      case 'y':
        if (run >= 3)
          AppendYear(out, dt.year);
        else
          AppendTwoDigits(out, static_cast<int>((dt.year % 100 + 100) % 100));
        break;
      case 'm': AppendNumber(out, dt.month, run); break;
      case 'd': AppendNumber(out, dt.day, run); break;
      case 'h': AppendNumber(out, dt.hour, run); break;
      case 'n': AppendNumber(out, dt.minute, run); break;
      case 's': AppendNumber(out, dt.second, run); break;
    }
  }
}

std::string FormatPostTime(std::string_view pattern, TDateTime value,
                           RegionalSeparators separators) {
  std::string out;
  out.reserve(pattern.size() + 8);
  AppendPostTime(out, pattern, value, separators);
  return out;
}

}  // namespace quorvel
