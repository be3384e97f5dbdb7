// The body of an mbox message: its text in UTF-8, every line ended by LF, in 8bit where it can
// be and in quoted-printable where it cannot (a line past 998 bytes, a CR or NUL of its own, or
// a line that begins with "From " after any ">"). No line of the body begins with "From " or
// ">From ": readers show every line as it was, whether they undo mboxrd quoting or not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/transcoder.h"

namespace quorvel {

// The most PutBodyPartQuickly writes for a body of this many bytes: the transfer encoding's
// line, three bytes a byte, the last LF, and the sixteen bytes the conversion may write beyond
// its text.
constexpr std::size_t QuickBodyPartBound(std::size_t bodyBytes) {
  return 48 + 3 * bodyBytes + 1 + 16;
}

// "Content-Transfer-Encoding: 8bit", the empty line and the log's `body` converted straight
// into place at `out`, in one pass, for a body that goes in 8bit and that the quick conversion
// takes whole; returns the end, or nullptr for any other body (AppendBodyPart writes those).
char* PutBodyPartQuickly(char* out, std::string_view body, const Transcoder& toUtf8);

// Appends "Content-Transfer-Encoding: ...", the empty line, and the body: `lead` (UTF-8 lines
// ended by CR LF or LF, written before the post's own text; may be empty), then the log's `body`
// converted by `toUtf8`, its lines ended by CR LF.
void AppendBodyPart(std::string& out, std::string_view lead, std::string_view body,
                    Transcoder& toUtf8);

}  // namespace quorvel
