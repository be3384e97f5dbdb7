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
  // `outIsTerminal` and `showProgress` (standard error is a terminal) decide whether control
  // characters from logs and paths are shown as U+FFFD, so they cannot steer the terminal.
  ConsoleHost(std::FILE* out, std::FILE* err, bool quiet, bool showProgress,
              bool outIsTerminal = false);
  ~ConsoleHost() override;

  bool Confirm(std::string_view question) override;
  void ShowError(std::string_view message, FocusTarget focus) override;
  void ClearLog() override;
  void AddLogEntry(std::string_view entry) override;
  void SetStatus(std::string_view text) override;
  void SetLineIndex(std::size_t index) override;
  void ReportFailure(std::string_view report) override;

  // Writes out the buffered log lines; then the error number of the first write to standard
  // output that failed, or 0 when every line got there.
  int FinishOutput();

 private:
  void ClearProgress();
  // Whether the line index in hand is one to draw: a few of them a second.
  bool LineIndexDue();
  void ShowProgress(std::string_view text);
  void Print(std::FILE* stream, bool terminal, std::string_view text);
  void FlushOutput();
  void NoteOutputError();

  std::FILE* out_;
  std::FILE* err_;
  bool quiet_;
  bool showProgress_;
  bool outIsTerminal_;
  bool progressShown_ = false;
  int outputError_ = 0;
  unsigned long statusCalls_ = 0;
  std::chrono::steady_clock::time_point lastProgress_{};
};

}  // namespace quorvel::cli
