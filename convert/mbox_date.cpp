#include "convert/mbox_date.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace quorvel {

namespace {

constexpr std::string_view kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr TDateTime k1970 = 25569.0;  // 1970-01-01 00:00 as a date-time

char* PutTwoDigits(char* p, int value) {
  p[0] = static_cast<char>('0' + value / 10 % 10);
  p[1] = static_cast<char>('0' + value % 10);
  return p + 2;
}

char* PutText(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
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

// The local clock's lead on UTC in minutes: TimeBase() is 1970 on the local standard-time clock.
// Nothing when the time base was never computed.
bool ZoneMinutes(long& minutes) {
  minutes = std::lround((TimeBase() - k1970) * 1440.0);
  return std::labs(minutes) < 24 * 60;
}

// "-0000" (no zone known) when the time base was never computed.
char* PutZone(char* p) {
  long minutes;
  if (!ZoneMinutes(minutes)) return PutText(p, "-0000");
  *p++ = minutes < 0 ? '-' : '+';
  p = PutTwoDigits(p, static_cast<int>(std::labs(minutes) / 60));
  return PutTwoDigits(p, static_cast<int>(std::labs(minutes) % 60));
}

}  // namespace

void AppendDateField(std::string& out, TDateTime localTime) {
  const DateAndTime m = SplitDateTime(localTime);
  char buffer[80];
  char* p = PutText(buffer, "Date: ");
  p = PutText(p, kDayNames[m.dayOfWeek]);
  p = PutText(p, ", ");
  p = PutTwoDigits(p, m.day);
  *p++ = ' ';
  p = PutText(p, kMonthNames[(m.month - 1) % 12]);
  *p++ = ' ';
  p = PutYear(p, m.year);
  *p++ = ' ';
  p = PutClock(p, m);
  *p++ = ' ';
  p = PutZone(p);
  out.append(buffer, p);
}

void AppendSeparatorDate(std::string& out, TDateTime localTime) {
  long minutes;
  const DateAndTime m =
      SplitDateTime(ZoneMinutes(minutes) ? localTime - TimeBase() + k1970 : localTime);
  char buffer[80];
  char* p = PutText(buffer, kDayNames[m.dayOfWeek]);
  *p++ = ' ';
  p = PutText(p, kMonthNames[(m.month - 1) % 12]);
  *p++ = ' ';
  *p++ = m.day < 10 ? ' ' : static_cast<char>('0' + m.day / 10);
  *p++ = static_cast<char>('0' + m.day % 10);
  *p++ = ' ';
  p = PutClock(p, m);
  *p++ = ' ';
  p = PutYear(p, m.year);
  out.append(buffer, p);
}

}  // namespace quorvel
