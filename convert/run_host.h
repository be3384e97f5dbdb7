// What a conversion run needs of the program that hosts it: the window, the batch converter,
// or a test's recorder.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// Where the keyboard focus goes after an error box.
enum class FocusTarget { Unchanged, Source, Destination };

class RunHost {
 public:
  virtual ~RunHost() = default;

  // The confirmation box; true for "OK".
  virtual bool Confirm(std::string_view question) = 0;
  // A modal error box, then the focus move.
  virtual void ShowError(std::string_view message, FocusTarget focus) = 0;
  // Empties the log box and shows it at once.
  virtual void ClearLog() = 0;
  // Appends the entry and a line break to the log box; CR LF pairs inside make further lines.
  virtual void AddLogEntry(std::string_view entry) = 0;
  // The status line; the empty text clears it.
  virtual void SetStatus(std::string_view text) = 0;
  // The status line showing the index of the line in hand, which a pass sets once a line: as
  // SetStatus with its decimal digits. A host that shows only some of them overrides it, so
  // that the others cost no text.
  virtual void SetLineIndex(std::size_t index) {
    char text[24];
    const char* end = std::to_chars(text, text + sizeof text, index).ptr;
    SetStatus(std::string_view(text, static_cast<std::size_t>(end - text)));
  }
  // The report of a failed run, after its cleanup; the text already has its full stop.
  virtual void ReportFailure(std::string_view report) = 0;
};

}  // namespace quorvel
