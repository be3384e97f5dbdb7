// Paths as the window's boxes hold them, and bytes as people read them. File names are bytes;
// a box holds text. A name that is not UTF-8 (a Shift-JIS name, as old Windows archives unpack)
// is held as its cp932 reading between U+2068 and U+2069, two marks that are not drawn, so that
// the box shows the name readable and the path's bytes come back from the text exactly. No Qt.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::app {

// The text (UTF-8) of a path's bytes: each name between "/" that is UTF-8 as it is; any other
// name as U+2068, its cp932 characters, U+2069. A byte that cp932 cannot give back exactly, a
// control byte and "%" are written "%XX" (upper-case hexadecimal) between the marks.
std::string PathTextOf(std::string_view bytes);

// The bytes of a path text: the inverse of PathTextOf. Text outside the marks is taken as UTF-8;
// between them (up to the end, when the closing mark was deleted) "%XX" is that byte and any
// other character its cp932 bytes, or its UTF-8 bytes when cp932 has none.
std::string PathBytesOf(std::string_view text);

// Bytes for a log line or a message (UTF-8 text with paths in it, as the file system gave them):
// unchanged when they are UTF-8; else each part between "/", blanks, tabs and line breaks that
// is not UTF-8 is read as cp932.
std::string ReadableText(std::string_view bytes);

}  // namespace quorvel::app
