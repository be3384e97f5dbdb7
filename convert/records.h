// The fields of one raw-log line: splitting at "<>", telling posts from other lines, rebuilding.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"

namespace quorvel {

inline constexpr std::string_view RecordSeparator = "<>";
inline constexpr std::size_t RecordFieldCount = 16;

// Field roles by index.
namespace field {
inline constexpr std::size_t Number = 0, Parent = 1, Subject = 3, EMail = 4, URL = 5, Name = 6,
                             Body = 8, PostTime = 9, Password = 10, Address = 11;
}

// The fields of a line, as views into it: valid while the line's bytes are.
using TLogRecord = std::vector<std::string_view>;

// Where the separators of a Shift-JIS line lie: as the board's walk finds them, a lead byte
// taking the "<" after it into its character, or at every "<>", so that a stray lead byte
// before a separator moves no field. In EUC-JP and UTF-8 both are the same.
enum class SeparatorWalk { ByCharacters, AtEveryPair };

// Empties `fields`, appends the fields of `line` and returns their number. An empty line has no
// field; a line ending in a separator has one more, empty field. In Shift-JIS a separator begins
// only at the start of a character (a lead byte takes the "<" after it); in EUC-JP and UTF-8,
// where no character continues with an ASCII byte, every "<>" separates.
std::size_t SplitRecord(std::string_view line, TLogRecord& fields,
                        const CodePage& codePage = CodePage::Cp932());
// The same, counting in `hidden` the "<>" that the split took as parts of characters: where it
// is not 0, the fields differ from a plain split at every "<>".
std::size_t SplitRecord(std::string_view line, TLogRecord& fields, const CodePage& codePage,
                        std::size_t& hidden);
// The same with the separators where `walk` finds them (`hidden` is 0 at every pair).
std::size_t SplitRecord(std::string_view line, TLogRecord& fields, const CodePage& codePage,
                        SeparatorWalk walk, std::size_t& hidden);

// At least 16 fields and field 0 an integer text whose value is not 0.
bool IsValidRecord(const TLogRecord& fields, std::size_t count);

// Fields 0 to 15, each followed by "<>".
std::string JoinRecord(const std::array<std::string_view, RecordFieldCount>& fields);
void AppendJoinedRecord(std::string& out,
                        const std::array<std::string_view, RecordFieldCount>& fields);
// The first 16 of a split line's fields (there must be at least 16).
std::array<std::string_view, RecordFieldCount> FirstSixteen(const TLogRecord& fields);

}  // namespace quorvel
