// One conversion: the confirmation, the path checks, loading, the pass of the chosen type, and
// the cleanup that saves and opens the result of a pass that succeeded, and reports whatever
// happened. Every type runs in the same frame; only its pass differs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "convert/options.h"
#include "convert/records.h"
#include "convert/run_host.h"
#include "platform/launcher.h"

namespace quorvel {

class LineList;
class PostsWriter;

enum class RunOutcome {
  Cancelled,  // the confirmation was declined
  Rejected,   // the snapshot or a path check refused the run; nothing was loaded, written or logged
  Converted,
  Failed,     // reported after the cleanup; the destination holds what it held before the run
};

// What one type does inside the run's frame. The frame checks the paths, logs the source and
// destination and loads the log; afterwards it clears the status line, opens the result of a
// pass that succeeded, logs the end line and reports a failure last.
class RunPass {
 public:
  virtual ~RunPass() = default;
  // After the path checks and before anything is logged or read: false refuses the run, with
  // the pass's error box shown.
  virtual bool DestinationPasses(const TConvertOptions& options, RunHost& host);
  // The pass over the loaded log; throws when it fails.
  virtual void Convert(LineList& lines, TLogRecord& fields, RunHost& host) = 0;
  // After a pass that failed, whatever failed: the destination stays as it was.
  virtual void Abandon() {}
  // After a pass that succeeded: puts the result in the destination's place. `sourceUnchanged`
  // is asked just before it does; false leaves the destination as it was and gives false. A
  // throw is a failed save, the one failure the run reports, without the end line.
  virtual bool Finish(const LineList& lines, const std::function<bool()>& sourceUnchanged,
                      RunHost& host);
  // The file OpenOutput opens.
  virtual std::string ResultFile(const TConvertOptions& options) const;
};

// The frame around one pass, from the path checks to the report.
RunOutcome RunInFrame(const TConvertOptions& options, RunHost& host, ResultOpener& opener,
                      RunPass& pass);

// Makes the writer of a type whose code lies above convert/ (the web archive's,
// archive::MakeArchiveWriter): a program that offers the type hands it to the run.
using PostsWriterMaker = std::function<std::unique_ptr<PostsWriter>(const TConvertOptions&)>;

// The run of the options' type, the same for every program: the pass of that type in the frame.
// A run of the web archive needs `makeArchiveWriter`.
RunOutcome ConvertRun(const TConvertOptions& options, RunHost& host, ResultOpener& opener,
                      const PostsWriterMaker& makeArchiveWriter = nullptr);

// The convert button: asks for confirmation, then takes the snapshot (none: it refused the run
// and said why) and runs it; what could not be started to open the result is said in the log.
RunOutcome ExecuteConversion(RunHost& host,
                             const std::function<std::optional<TConvertOptions>()>& takeSnapshot,
                             ResultOpener& opener,
                             const PostsWriterMaker& makeArchiveWriter = nullptr);

// Loads the run's log in its code page (a UTF-8 log without its byte order mark) and logs the
// first line that holds a NUL byte. Throws FileOpenError.
void LoadLog(const TConvertOptions& options, LineList& lines, RunHost& host);

// The path checks of a run: the first that fails shows its box; true when all pass.
bool PathsPass(const TConvertOptions& options, RunHost& host);

// Opens `file` with `ProgramFile` when that names an existing file, else with the program
// associated with the file's type.
void OpenResult(const TConvertOptions& options, const std::string& file, ResultOpener& opener);

}  // namespace quorvel
