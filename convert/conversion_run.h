// One conversion: the confirmation, the path checks, loading, the pass of the chosen type, and
// the cleanup that saves and opens the result of a pass that succeeded, and reports whatever
// happened.
#pragma once

#include <functional>

#include "convert/options.h"
#include "convert/run_host.h"
#include "platform/launcher.h"

namespace quorvel {

enum class RunOutcome {
  Cancelled,  // the confirmation was declined
  Rejected,   // a path check failed; nothing was loaded, written or logged
  Converted,
  Failed,     // reported after the cleanup; the destination holds what it held before the run
};

// The convert button: asks for confirmation, then takes the snapshot and runs it.
RunOutcome ExecuteConversion(RunHost& host, const std::function<TConvertOptions()>& takeSnapshot,
                             ResultOpener& opener);

// The run proper, from the path checks to the report.
RunOutcome ConvertRun(const TConvertOptions& options, RunHost& host, ResultOpener& opener);

class LineList;

// Loads the run's log in its code page (a UTF-8 log without its byte order mark) and logs the
// first line that holds a NUL byte. Throws FileOpenError.
void LoadLog(const TConvertOptions& options, LineList& lines, RunHost& host);

// The path checks of a run: the first that fails shows its box; true when all pass.
bool PathsPass(const TConvertOptions& options, RunHost& host);

// Opens the written file with `ProgramFile` when it names an existing file, else with the
// program associated with the file's type.
void OpenResult(const TConvertOptions& options, ResultOpener& opener);

}  // namespace quorvel
