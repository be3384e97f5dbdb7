// How the lines of a run reach its file: the code page they are written in and what ends them.
#pragma once

#include <string_view>

#include "convert/options.h"
#include "platform/code_page.h"

namespace quorvel {

struct OutputForm {
  CodePageId From = CodePageId::Cp932;  // the code page the lines are in: the log's
  CodePageId To = CodePageId::Cp932;    // the file's
  // Converted even when both are the same: a file that must hold valid text only (mbox).
  bool Validate = false;
  // The run's log names the characters that had to be replaced.
  bool ReportReplaced = false;
  std::string_view LineEnd = "\r\n";

  bool Converts() const { return Validate || From != To; }
};

// The form of a run's file: mbox is UTF-8 with LF; every other type is written in the output
// encoding (the log's own code page when none is given) with CR LF.
OutputForm OutputFormOf(const TConvertOptions& options);

}  // namespace quorvel
