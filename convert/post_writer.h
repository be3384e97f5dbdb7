// The forward pass over the sorted posts: the numbering checks, and each post's block of the
// run's type, built by workers while the blocks before are shown and written.
#pragma once

#include <vector>

#include "convert/line_list.h"
#include "convert/line_saver.h"
#include "convert/options.h"
#include "convert/post_line.h"
#include "convert/records.h"
#include "convert/run_host.h"

namespace quorvel {

// In the posts' order: the numbering checks, and each post replaced in the list by the block of
// the chosen type (by its normalised line when there is no type), or written ahead to
// `saveAhead`. Workers build the blocks of a batch of posts while the batch before is shown and
// written. The list's entries are then one per post.
void WritePosts(LineList& lines, const std::vector<PostLine>& posts, TLogRecord& fields,
                const TConvertOptions& options, RunHost& host, LineListSaver* saveAhead = nullptr);

}  // namespace quorvel
