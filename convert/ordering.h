// The pass of the mail and meeting-room conversions: posts renumbered to five digits, other
// lines dropped, posts sorted, duplicated and missing numbers logged, each post's line replaced
// by its block.
#pragma once

#include "convert/line_list.h"
#include "convert/line_saver.h"
#include "convert/options.h"
#include "convert/records.h"
#include "convert/run_host.h"

namespace quorvel {

// Normalises, sorts and writes the posts. Throws IntegerConvertError on a post time that is no
// integer text, leaving the lines before it as blocks and the rest as normalised lines. With
// `saveAhead`, finished blocks go to its file as they come and leave the list (see
// LineListSaver); the file ends up the same.
void ConvertPosts(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                  RunHost& host, LineListSaver* saveAhead = nullptr);

// Each post line gets its post and parent numbers in five-digit form and exactly 16 fields;
// every other line is deleted. The lines are shared among `workerThreads` workers (as in the
// options); the status line afterwards counts down from the last line, as one walk from the
// last line up would show it.
void NormalizeLines(LineList& lines, TLogRecord& fields, const CodePage& codePage, RunHost& host,
                    unsigned workerThreads = 0);

// In line order: the numbering checks, and each line replaced by the block of the chosen type
// (by itself when there is no type), or written ahead to `saveAhead`. Workers build the blocks
// of a batch of lines while the batch before is shown and written.
void WritePosts(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                RunHost& host, LineListSaver* saveAhead = nullptr);

}  // namespace quorvel
