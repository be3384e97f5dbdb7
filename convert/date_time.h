// Post times: seconds since 1970 UTC turned into local date-times, and date-times written out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/regional.h"

namespace quorvel {

// Days since 1899-12-30 00:00, the fraction being the time of day.
using TDateTime = double;

// 1970-01-01 00:00 UTC on the local standard-time clock: 25569 - Bias / 1440. 0 until computed.
TDateTime TimeBase();
void SetTimeBase(TDateTime value);
TDateTime TimeBaseForBias(int biasMinutes);
// Computes the time base from the local time zone's bias; done once at start.
void ComputeTimeBase();

// TimeBase() + t / 86400.
TDateTime time_tToDateTime(std::int32_t postTime);

// Writes `value` after `pattern`: yyyy, yy, mm, dd, hh (24-hour), nn, ss, "/" and ":" become
// the date and time separators; every other character is copied.
std::string FormatPostTime(std::string_view pattern, TDateTime value,
                           RegionalSeparators separators = {});
void AppendPostTime(std::string& out, std::string_view pattern, TDateTime value,
                    RegionalSeparators separators = {});

}  // namespace quorvel
