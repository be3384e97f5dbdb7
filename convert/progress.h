// The status line of a pass: the index of the line in hand.
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>

#include "convert/run_host.h"

namespace quorvel {

inline void ShowLineIndex(RunHost& host, std::size_t index) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, index);
  host.SetStatus(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

// Whether a status text is such an index, as against a text of the run's own (the sorting notice,
// the cleared line): hosts show indexes a few times a second only.
inline bool IsLineIndex(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace quorvel
