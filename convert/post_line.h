// A post line as the normalising pass leaves it: its post and parent numbers, read once, and the
// rest of the line where it lies. Only the two numbers change when a line is normalised, so the
// line's text is never copied: it is written out from these parts when a writer needs it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/format_text.h"
#include "convert/records.h"

namespace quorvel {

// The fields of a line that the writers read, from the subject (field 3) to the post time
// (field 9), lie between the starts of fields 3 to 10.
inline constexpr std::size_t kFirstReadField = field::Subject;
inline constexpr std::size_t kFieldStarts = field::Password - kFirstReadField + 1;

struct PostLine {
  // Fields 2 to 15 of the line, each followed by "<>".
  std::string_view rest;
  std::int32_t number = 0;
  std::int32_t parent = 0;  // 0 also for a parent field that is empty or no integer text
  // Where fields 3 to 10 start in the rest, as the normalising pass split it; all 0 for a rest
  // too long to say it in 16 bits, which the writers split again.
  std::array<std::uint16_t, kFieldStarts> fieldStarts{};

  bool HasFieldStarts() const { return fieldStarts[0] != 0; }
  // Field `index` (3 to 9) of the line, when HasFieldStarts().
  std::string_view Field(std::size_t index) const {
    const std::size_t k = index - kFirstReadField;
    const std::size_t end = fieldStarts[k + 1] - RecordSeparator.size();
    return rest.substr(fieldStarts[k], end - fieldStarts[k]);
  }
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
