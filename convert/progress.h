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

}  // namespace quorvel
