// What the fuzz targets of the passes share: the host they give a pass (the log and the status
// line are recorded; a box, a cleared log or a failure report is no part of a pass, so it is a
// finding), a log loaded as a run loads its file, and the five-digit post numbers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/line_list.h"
#include "convert/run_host.h"
#include "platform/code_page.h"
#include "platform/file_access.h"
#include "platform/large_buffer.h"

class PassHost : public quorvel::RunHost {
 public:
  // How the target reports a finding; it does not return.
  using Failure = void (*)(const char* what, std::string_view detail);
  explicit PassHost(Failure fail) : fail_(fail) {}

  bool Confirm(std::string_view) override { Abort("the pass asked for confirmation", {}); }
  void ShowError(std::string_view message, quorvel::FocusTarget) override {
    Abort("the pass showed an error box", message);
  }
  void ClearLog() override { Abort("the pass cleared the log", {}); }
  void AddLogEntry(std::string_view entry) override { log.emplace_back(entry); }
  void SetStatus(std::string_view text) override { status.emplace_back(text); }
  void ReportFailure(std::string_view report) override { Abort("the pass reported a failure", report); }

  std::vector<std::string> log;
  std::vector<std::string> status;

 private:
  [[noreturn]] void Abort(const char* what, std::string_view detail) {
    fail_(what, detail);
    std::abort();
  }
  Failure fail_;
};

// A post number in the five-digit form that normalising gives it, worked out apart from the
// engine's own formatting so that the targets judge it.
inline std::string OracleFiveDigits(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.5d", value);
  return text;
}

// The bytes split into lines in a buffer of their own, as a run loads a file.
inline void LoadLog(std::string_view log, quorvel::LineList& lines,
                    quorvel::CodePageId codePage = quorvel::CodePageId::Cp932) {
  quorvel::FileBytes file;
  file.data = quorvel::AllocateLarge(log.size());
  std::copy(log.begin(), log.end(), file.data.get());
  file.size = log.size();
  quorvel::SplitLines(std::move(file), lines, codePage);
}
