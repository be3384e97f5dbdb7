// The two dates of an mbox message: the Date field in RFC 5322 form in the engine's standard
// time with its zone, and the "From " line in asctime form in UTC, which readers take as the
// time the message arrived.
#pragma once

#include <string>

#include "convert/date_time.h"

namespace quorvel {

// "Date: Sun, 09 Sep 2001 10:46:40 +0900" for a local post time (no line end).
void AppendDateField(std::string& out, TDateTime localTime);

// "Sun Sep  9 01:46:40 2001": the same moment in UTC. When the engine's zone was never computed,
// the local time is the best there is.
void AppendSeparatorDate(std::string& out, TDateTime localTime);

}  // namespace quorvel
