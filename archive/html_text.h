// Every text that goes into a page or the search index passes through here: UTF-8 made safe
// to show (no control characters or noncharacters, which HTML does not allow as text; its
// bidirectional embeddings, overrides and isolates closed within it, so that a text cannot
// reverse the writing of what stands after it) and escaped for where it stands.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::archive {

// The text for HTML element content and quoted attribute values: "&", "<", ">", '"' and "'"
// as character references; CR dropped, LF and tab kept; every other control character,
// noncharacter and malformed byte shown as U+FFFD.
void AppendEscaped(std::string& out, std::string_view utf8);
std::string Escaped(std::string_view utf8);

// The text cleaned the same way and nothing escaped: what a page shows, or a script of the
// search index holds, once read.
void AppendCleaned(std::string& out, std::string_view utf8);

// The text as the contents of a JavaScript string in double quotes, cleaned the same way:
// quotes, backslashes, "<", ">", "&", LF, U+2028 and U+2029 as escapes, so that no text can end
// the string or the script that holds it. Other characters stay UTF-8.
void AppendJsStringContent(std::string& out, std::string_view utf8);

// http:// and https:// addresses in a line of text, for links. Each is the longest run of the
// characters an address may hold, without a trailing full stop, comma, or other punctuation
// that more often ends a sentence.
struct AddressSpan {
  std::size_t begin = 0, end = 0;
};
// The first address at or after `from`, or a span with begin == end == npos.
AddressSpan FindWebAddress(std::string_view text, std::size_t from);

}  // namespace quorvel::archive
