// The decoded values of one post that the ordering pass hands to a writer.
#pragma once

#include <string>
#include <string_view>

#include "convert/date_time.h"

namespace quorvel {

struct TPostEntry {
  std::string_view Number;  // five-digit form
  std::string_view Parent;  // five-digit form, or empty when the post comments on none
  std::string Subject;      // decoded
  std::string_view EMail;   // as stored
  std::string_view URL;     // as stored, without "http://"
  std::string Name;         // decoded
  std::string Body;         // decoded; "<br>" became CR LF
  TDateTime PostTime = 0;
};

}  // namespace quorvel
