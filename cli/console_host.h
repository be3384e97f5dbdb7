// The batch converter's side of a run: log entries on standard output, error boxes and
// failure reports on standard error, the status line as a progress line on a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "convert/run_host.h"

namespace quorvel::cli {

class ConsoleHost : public RunHost {
 public:
  ConsoleHost(std::FILE* out, std::FILE* err, bool quiet, bool showProgress);
  ~ConsoleHost() override;

  bool Confirm(std::string_view question) override;
  void ShowError(std::string_view message, FocusTarget focus) override;
  void ClearLog() override;
  void AddLogEntry(std::string_view entry) override;
  void SetStatus(std::string_view text) override;
  void ReportFailure(std::string_view report) override;

 private:
  void ClearProgress();

  std::FILE* out_;
  std::FILE* err_;
  bool quiet_;
  bool showProgress_;
  bool progressShown_ = false;
  unsigned long statusCalls_ = 0;
  std::chrono::steady_clock::time_point lastProgress_{};
};

}  // namespace quorvel::cli
