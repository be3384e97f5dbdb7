// Reading the posts of normalised, sorted lines: a line's decoded entry, the numbering checks
// between neighbours, and which copy of its number each line is.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "convert/post_entry.h"
#include "convert/records.h"
#include "convert/run_host.h"
#include "platform/code_page.h"

namespace quorvel {

// Fills `post` from the fields of a normalised line, in field order. Throws IntegerConvertError
// when the post time is no integer text.
void FillEntry(TPostEntry& post, const TLogRecord& fields, const CodePage& codePage);

// Logs a duplicated number, or the gap between `previous` and `number`.
void LogNumbering(RunHost& host, std::int32_t number, std::int32_t previous,
                  std::string_view numberText);

// The post number at the start of a normalised line, in its five-digit form.
std::string_view NumberText(std::string_view line);

// For each line, how many lines before it hold the same post number.
std::vector<std::uint32_t> Occurrences(const std::vector<std::string_view>& entries);

}  // namespace quorvel
