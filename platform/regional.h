// What the user's regional settings and time zone give the conversion.
#pragma once

#include <string_view>

namespace quorvel {

// The one-byte date and time separators used when a post time is written.
struct RegionalSeparators {
  char Date = '/';
  char Time = ':';
};

// The separators that a strftime-style date format and time format use: the text between the
// first two fields when it is one byte, else "/" and ":". "%D", "%F", "%T", "%R" count as the
// fields they stand for.
RegionalSeparators SeparatorsFromFormats(std::string_view dateFormat, std::string_view timeFormat);

// The separators of the user's LC_TIME (setlocale must have run).
RegionalSeparators CurrentSeparators();

// The standard-time bias of the local time zone in minutes, UTC = local time + bias; daylight
// saving is ignored. TZ=JST-9 gives -540.
int TimeZoneBias();

}  // namespace quorvel
