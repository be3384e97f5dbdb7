// The opening of a result as the run's log tells it: what could not be started is named there
// with the system's reason, and the result is still opened by the desktop where the rule says so.
#pragma once

#include <string>

#include "convert/run_host.h"
#include "platform/launcher.h"

namespace quorvel {

// Opens through `opener` and adds a log entry to `host` for
// - a non-empty `programFile` that names no file (missing, a folder): OpenResult passes it
//   over for the desktop's program, the one case in which it asks for that program with a
//   program given;
// - a program that the system would not start (not executable, no interpreter, ...);
// - the desktop's opener that could not be started.
class ReportingOpener : public ResultOpener {
 public:
  ReportingOpener(ResultOpener& opener, RunHost& host, std::string programFile);

  int StartProgram(const std::string& program, const std::string& file) override;
  int OpenWithAssociatedProgram(const std::string& file) override;

 private:
  ResultOpener& opener_;
  RunHost& host_;
  std::string programFile_;
};

}  // namespace quorvel
