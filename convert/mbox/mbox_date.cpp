#include "convert/mbox/mbox_date.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "convert/format_text.h"
#include "convert/mbox/mbox_header.h"

namespace quorvel {

namespace {

constexpr std::string_view kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr TDateTime k1970 = 25569.0;  // 1970-01-01 00:00 as a date-time

// The three letters of a day's or a month's name.
char* PutName(char* p, std::string_view name) {
  std::memcpy(p, name.data(), 3);
  return p + 3;
}

// At least four digits, as the other writers show years.
char* PutYear(char* p, std::int64_t year) {
  if (year >= 0 && year < 10000) {
    p = PutTwoDigits(p, static_cast<int>(year / 100));
    return PutTwoDigits(p, static_cast<int>(year % 100));
  }
  return std::to_chars(p, p + 24, year).ptr;
}

char* PutClock(char* p, const DateAndTime& m) {
  p = PutTwoDigits(p, m.hour);
  *p++ = ':';
  p = PutTwoDigits(p, m.minute);
  *p++ = ':';
  return PutTwoDigits(p, m.second);
}

// The local clock's lead on UTC as "+HHMM", from the time base, which is 1970 on the local
// standard-time clock; nullptr when it is no zone's. Worked out again only when the time base
// changes.
const char* ZoneText(TDateTime base) {
  struct Zone {
    TDateTime base = 0;
    bool computed = false;
    bool known = false;
    char text[6] = {};
  };
  thread_local Zone zone;
  if (zone.computed && base == zone.base) return zone.known ? zone.text : nullptr;
  zone.base = base;
  zone.computed = true;
  const long minutes = std::lround((base - k1970) * 1440.0);
  zone.known = std::labs(minutes) < 24 * 60;
  if (!zone.known) return nullptr;
  char* p = zone.text;
  *p++ = minutes < 0 ? '-' : '+';
  p = PutTwoDigits(p, static_cast<int>(std::labs(minutes) / 60));
  PutTwoDigits(p, static_cast<int>(std::labs(minutes) % 60));
  return zone.text;
}

// The parts of a date that change once a day, as text: posts come in order of time, so each
// worker writes them again only when a message falls on another day than the one before.
class DayTexts {
 public:
  // Room for the longest text, which is copied whole.
  static constexpr std::size_t kRoom = 40;

  const char* Of(const DateAndTime& m, char* (*write)(char*, const DateAndTime&)) {
    if (!known_ || m.year != year_ || m.month != month_ || m.day != day_) {
      known_ = true;
      year_ = m.year;
      month_ = m.month;
      day_ = m.day;
      size_ = static_cast<std::size_t>(write(text_, m) - text_);
    }
    return text_;
  }
  std::size_t Size() const { return size_; }

 private:
  bool known_ = false;
  std::int64_t year_ = 0;
  int month_ = 0, day_ = 0;
  char text_[kRoom] = {};
  std::size_t size_ = 0;
};

// "Date: Sun, 09 Sep 2001 "
char* PutDateFieldDay(char* p, const DateAndTime& m) {
  p = PutText(p, "Date: ");
  p = PutName(p, kDayNames[m.dayOfWeek]);
  p = PutText(p, ", ");
  p = PutTwoDigits(p, m.day);
  *p++ = ' ';
  p = PutName(p, kMonthNames[(m.month - 1) % 12]);
  *p++ = ' ';
  p = PutYear(p, m.year);
  *p++ = ' ';
  return p;
}

// "Sun Sep  9 " and, after the clock, " 2001".
char* PutSeparatorDay(char* p, const DateAndTime& m) {
  p = PutName(p, kDayNames[m.dayOfWeek]);
  *p++ = ' ';
  p = PutName(p, kMonthNames[(m.month - 1) % 12]);
  *p++ = ' ';
  p = PutTwoDigits(p, m.day);
  if (m.day < 10) p[-2] = ' ';  // asctime's day: a space for the ten
  *p++ = ' ';
  return p;
}

char* PutSeparatorYear(char* p, const DateAndTime& m) {
  *p++ = ' ';
  return PutYear(p, m.year);
}

// A day's text at `p`: the whole room is copied, which is quicker than its length.
char* PutDayText(char* p, const char* text, std::size_t size) {
  std::memcpy(p, text, DayTexts::kRoom);
  return p + size;
}

}  // namespace

MessageDates::MessageDates(TDateTime localTime, TDateTime timeBase) {
  thread_local DateSplitter localDays;
  thread_local DateSplitter utcDays;
  const char* zone = ZoneText(timeBase);
  zone_ = zone != nullptr ? zone : "-0000";
  local_ = localDays.Split(localTime);
  utc_ = utcDays.Split(zone != nullptr ? localTime - timeBase + k1970 : localTime);
}

char* MessageDates::PutDateField(char* p) const {
  thread_local DayTexts days;
  const char* day = days.Of(local_, PutDateFieldDay);
  p = PutDayText(p, day, days.Size());
  p = PutClock(p, local_);
  *p++ = ' ';
  std::memcpy(p, zone_, 5);
  return p + 5;
}

char* MessageDates::PutSeparatorDate(char* p) const {
  thread_local DayTexts days, years;
  const char* day = days.Of(utc_, PutSeparatorDay);
  p = PutDayText(p, day, days.Size());
  p = PutClock(p, utc_);
  const char* year = years.Of(utc_, PutSeparatorYear);
  return PutDayText(p, year, years.Size());
}

}  // namespace quorvel
