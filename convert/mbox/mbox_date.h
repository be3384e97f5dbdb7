// The two dates of an mbox message: the Date field in RFC 5322 form in the engine's standard
// time with its zone, and the "From " line in asctime form in UTC, which readers take as the
// time the message arrived.
#pragma once

#include <cstddef>

#include "convert/date_time.h"

namespace quorvel {

// Both dates of one post time, split once each. Each worker keeps the calendar of the day its
// last message fell on, and the zone of the time base.
class MessageDates {
 public:
  // `localTime` on the clock of `timeBase` (TimeBaseForBias).
  MessageDates(TDateTime localTime, TDateTime timeBase);

  // The most either text takes, with the room its day's text is copied in whole.
  static constexpr std::size_t kBound = 64;

  // "Date: Sun, 09 Sep 2001 10:46:40 +0900" for a local post time (no line end); returns its end.
  char* PutDateField(char* out) const;

  // "Sun Sep  9 01:46:40 2001": the same moment in UTC. When the time base is no zone's (a day
  // or more from UTC), the local time is the best there is.
  char* PutSeparatorDate(char* out) const;

 private:
  DateAndTime local_;
  DateAndTime utc_;
  const char* zone_;  // "+0900", or "-0000" when no zone is known
};

}  // namespace quorvel
