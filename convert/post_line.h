// A post line as the normalising pass leaves it: its post and parent numbers, read once, and the
// rest of the line where it lies. Only the two numbers change when a line is normalised, so the
// line's text is never copied: it is written out from these parts when a writer needs it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/format_text.h"
#include "convert/records.h"

namespace quorvel {

struct PostLine {
  // Fields 2 to 15 of the line, each followed by "<>".
  std::string_view rest;
  std::int32_t number = 0;
  std::int32_t parent = 0;  // 0 also for a parent field that is empty or no integer text
};

// The normalised line: the post and parent numbers in five-digit form, each followed by "<>",
// then the rest.
inline void AppendPostLineText(std::string& out, const PostLine& post) {
  AppendFiveDigits(out, post.number);
  out.append(RecordSeparator);
  AppendFiveDigits(out, post.parent);
  out.append(RecordSeparator);
  out.append(post.rest);
}

}  // namespace quorvel
