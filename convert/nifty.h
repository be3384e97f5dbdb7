// The forum meeting-room block of one post.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/post_entry.h"
#include "platform/code_page.h"
#include "platform/regional.h"

namespace quorvel {

// The first bytes of `text`, at most `limit` of them, never ending in half a character.
std::string_view CutToByteLimit(std::string_view text, std::size_t limit,
                                const CodePage& codePage = CodePage::Cp932());

struct NiftyOptions {
  std::string_view ForumID;  // in the log's code page
  std::string_view Total;    // in the log's code page, possibly empty
  bool AdjustTitle = false;
  bool AddURL = false;
  RegionalSeparators Separators;
  const CodePage* Page = &CodePage::Cp932();  // the code page "へのコメント" is written in
};

// The block's lines joined by CR LF, ending with the space and backspace of its closing line.
std::string WriteNiftyBlock(const TPostEntry& post, const NiftyOptions& options);
void AppendNiftyBlock(std::string& out, const TPostEntry& post, const NiftyOptions& options);

}  // namespace quorvel
