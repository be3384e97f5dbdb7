// Writing the raw log out again with the posters' passwords and IP addresses removed.
#pragma once

#include "convert/line_list.h"
#include "convert/line_saver.h"
#include "convert/options.h"
#include "convert/records.h"
#include "convert/run_host.h"

namespace quorvel {

// Rewrites every post line with fields 10 and 11 emptied, and fields 4 and 5 too unless
// `AddURL` is set; other lines stay as they are. Lines left as they are that still hold text in
// field 10 or 11 are then named in the log, in ascending order. With `saveAhead`, finished lines
// are written to its file as they come (see LineListSaver); the file ends up the same.
void RemoveSecurityInfo(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                        RunHost& host, LineListSaver* saveAhead = nullptr);

}  // namespace quorvel
