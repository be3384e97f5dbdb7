// The e-mail style block of one post.
#pragma once

#include <string>

#include "convert/post_entry.h"
#include "platform/regional.h"

namespace quorvel {

// The block's lines joined by CR LF, without a line break after its closing ".".
std::string WriteMailBlock(const TPostEntry& post, bool addURL, RegionalSeparators separators = {});
// The same, appended to `out`.
void AppendMailBlock(std::string& out, const TPostEntry& post, bool addURL,
                     RegionalSeparators separators = {});

}  // namespace quorvel
