// The status line of a pass: the index of the line in hand.
#pragma once

#include <cstddef>
#include <string_view>

#include "convert/run_host.h"

namespace quorvel {

inline void ShowLineIndex(RunHost& host, std::size_t index) { host.SetLineIndex(index); }

// Whether a status text is such an index, as against a text of the run's own (the sorting notice,
// the cleared line): hosts show indexes a few times a second only.
inline bool IsLineIndex(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace quorvel
