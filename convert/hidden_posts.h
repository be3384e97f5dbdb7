// Posts hidden on request (--hide): the keeper's list of post numbers, and each listed post made
// to hold nothing of its poster's but its number, its parent and its time, before any writer
// reads it. The log stays as it is: it is the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/line_list.h"
#include "convert/post_line.h"
#include "convert/records.h"
#include "convert/run_host.h"
#include "platform/code_page.h"

namespace quorvel {

// What a hidden post shows as its subject and its body (UTF-8; written in the log's code page).
inline constexpr std::string_view kDeletedPostText = "この発言は削除されました";

// The numbers of a hide list's text, sorted, each once. One number a line, decimal, leading
// zeros allowed (00274), an optional "-" for a board's negative numbers; "#" begins a comment;
// spaces and tabs around, CR LF line ends, empty lines and a UTF-8 byte order mark are allowed.
// On a line that holds anything else, returns nothing and sets `error` to a message that names
// `path` and the line.
std::optional<std::vector<std::int32_t>> ParseHideList(std::string_view text,
                                                       const std::string& path,
                                                       std::string& error);

// ParseHideList of the file at `path`; a file that cannot be read is an error too.
std::optional<std::vector<std::int32_t>> ReadHideList(const std::string& path,
                                                      std::string& error);

// Every post whose number `hidden` (sorted) lists gets a line of its own, in `store`: its number,
// its parent and its post time, kDeletedPostText as its subject and body, every other field
// empty; it keeps its place. Then logs how many posts were hidden and each listed number that no
// post has.
void HideListedPosts(std::vector<PostLine>& posts, const std::vector<std::int32_t>& hidden,
                     const CodePage& codePage, SeparatorWalk walk, TextStore& store,
                     RunHost& host);

}  // namespace quorvel
