// quorvel-convert -t html: the web archive of a log. A new destination is written as a folder
// beside it and put in its place when whole; a destination that exists is written over only
// when it is an archive that this program wrote (its marker file says so), file by file where
// the bytes change (see site_publisher.h).
#pragma once

#include <memory>
#include <string_view>

#include "convert/options.h"
#include "convert/posts_for_writers.h"

namespace quorvel::archive {

// The file that marks a folder as an archive of ours, and what it holds.
inline constexpr std::string_view kMarkerName = ".quorvel-archive";
inline constexpr std::string_view kMarkerText =
    "Quorvel web archive\n"
    "quorvel-convert -t html replaces this folder as a whole; keep nothing else in it.\n";

// The writer of a run's archive, for ConvertRun; with OpenOutput, the archive's index.html is
// opened.
std::unique_ptr<PostsWriter> MakeArchiveWriter(const TConvertOptions& options);

}  // namespace quorvel::archive
