// The pass of the mail and meeting-room conversions: posts renumbered to five digits, other
// lines dropped, posts sorted, duplicated and missing numbers logged, each post's line replaced
// by its block.
#pragma once

#include <vector>

#include "convert/line_list.h"
#include "convert/line_saver.h"
#include "convert/options.h"
#include "convert/post_line.h"
#include "convert/records.h"
#include "convert/run_host.h"

namespace quorvel {

// Normalises, sorts and writes the posts. Throws IntegerConvertError on a post time that is no
// integer text, leaving the lines before it as blocks and the rest as normalised lines. With
// `saveAhead`, finished blocks go to its file as they come and leave the list (see
// LineListSaver); the file ends up the same.
void ConvertPosts(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                  RunHost& host, LineListSaver* saveAhead = nullptr);

// How a run cuts its posts' lines into fields: the mail, meeting-room and sorted files keep the
// board's walk, as their bytes are fixed; the mbox and the web archive cut at every "<>", so
// that a stray Shift-JIS lead byte moves no address or password into a shown field.
SeparatorWalk SeparatorWalkOf(const TConvertOptions& options);

// The posts of the list in its order, each with its post and parent numbers read and its rest
// where it lies; every other line is left out. The list's entries are not changed; the few
// rests that must be copied are kept in its store. The lines are shared among `workerThreads`
// workers (as in the options); the status line afterwards counts down from the last line, as
// one walk from the last line up would show it. With the board's walk, every post whose
// separator a lead byte took into its character is then named in the log, as security removal
// names it (its fields have moved: the address may be the subject, the password the time).
std::vector<PostLine> NormalizePosts(LineList& lines, TLogRecord& fields,
                                     const CodePage& codePage, RunHost& host,
                                     unsigned workerThreads = 0,
                                     SeparatorWalk walk = SeparatorWalk::ByCharacters);

// Each post line gets its post and parent numbers in five-digit form and exactly 16 fields;
// every other line is deleted. The status line as NormalizePosts shows it.
void NormalizeLines(LineList& lines, TLogRecord& fields, const CodePage& codePage, RunHost& host,
                    unsigned workerThreads = 0);

// NormalizePosts with the run's walk, the sorting notice, and the posts sorted (for mbox and the
// web archive by the value of their numbers, see NumberOrder); the list's entries are emptied.
// The posts of the options' HiddenPosts then hold none of their texts (HideListedPosts).
std::vector<PostLine> NormalizeAndSort(LineList& lines, TLogRecord& fields,
                                       const TConvertOptions& options, RunHost& host);

// Makes the list's entries the posts' lines, one each: from `first` on their normalised texts
// (kept in the list's store), before it empty.
void PutPostLines(LineList& lines, const std::vector<PostLine>& posts, std::size_t first);

}  // namespace quorvel
