// Paths the window and the batch converter derive from a source path.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The source path with its extension (from the last "." after the last "/") replaced by "."
// and `extension`; without an extension, "." and `extension` are appended.
std::string DeriveDestination(std::string_view source, std::string_view extension);

// The folder part of a path: the text before its last "/", or "/" for a file in the root
// folder; empty when the path holds no "/".
std::string FolderPart(std::string_view path);

}  // namespace quorvel
