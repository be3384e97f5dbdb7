// Writing the raw log out again with the posters' passwords and IP addresses removed.
#pragma once

#include "convert/line_list.h"
#include "convert/line_saver.h"
#include "convert/options.h"
#include "convert/records.h"
#include "convert/run_host.h"

namespace quorvel {

// Rewrites every post line with fields 10 and 11 emptied, and fields 4 and 5 too unless
// `AddURL` is set; other lines stay as they are. Every line that may still hold a secret is then
// named in the log, in ascending order (the first 20, then how many more): a line left as it is
// that has a separator, and a post whose fields may have shifted (a separator taken into a
// character, more than 16 fields). A UTF-8 log's byte order mark stays in front of line 1 when
// the file is UTF-8 too. With `saveAhead`, finished lines are written to its file as they come
// (see LineListSaver); the file ends up the same.
void RemoveSecurityInfo(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                        RunHost& host, LineListSaver* saveAhead = nullptr);

}  // namespace quorvel
