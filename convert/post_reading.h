// Reading the posts of normalised, sorted lines: a line's decoded entry, the numbering checks
// between neighbours, and which copy of its number each line is.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "convert/date_time.h"
#include "convert/line_list.h"
#include "convert/post_entry.h"
#include "convert/post_line.h"
#include "convert/records.h"
#include "convert/run_host.h"
#include "platform/code_page.h"

namespace quorvel {

// Fields 3 to 9 of a post's line: what an entry holds besides the two numbers.
using ReadFields = std::array<std::string_view, kFieldStarts - 1>;

// Fields 3 to 9 of the post: where the normalising pass found them, or split again from the rest
// (in `split`) with the pass's walk when it could not keep them.
void ReadFieldsOf(const PostLine& line, TLogRecord& split, const CodePage& codePage,
                  SeparatorWalk walk, ReadFields& fields);

// Fills `post` from its numbers' five-digit forms (`parent` 0: no parent) and fields 3 to 9, in
// field order, its time on the clock of `timeBase` (TimeBaseForBias). Throws
// IntegerConvertError when the post time is no integer text.
void FillEntry(TPostEntry& post, std::string_view numberText, std::string_view parentText,
               std::int32_t parent, const ReadFields& fields, const CodePage& codePage,
               TDateTime timeBase);
// The same from the fields of a normalised line.
void FillEntry(TPostEntry& post, const TLogRecord& fields, const CodePage& codePage,
               TDateTime timeBase);

// Logs a duplicated number, or the gap between `previous` and `number`; the texts are made only
// for the posts that get a message.
void LogNumbering(RunHost& host, std::int32_t number, std::int32_t previous);

// The post number at the start of a normalised line, in its five-digit form.
std::string_view NumberText(std::string_view line);

// For each line, how many lines before it hold the same post number.
std::vector<std::uint32_t> Occurrences(const std::vector<std::string_view>& entries);
// The same for normalised posts.
std::vector<std::uint32_t> Occurrences(const std::vector<PostLine>& posts);

}  // namespace quorvel
