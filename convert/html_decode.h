// Decoding the few HTML escapes the board writes into subjects, names and bodies.
#pragma once

#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace quorvel {

// "<br>" -> CR LF, then "&amp;" -> "&", then "&lt;" -> "<", then "&gt;" -> ">", each a separate
// left-to-right pass over the result of the one before, matching only at character starts.
std::string HTMLDecode(std::string_view text, const CodePage& codePage = CodePage::Cp932());
// The same, appended to `out`.
void AppendHTMLDecoded(std::string& out, std::string_view text,
                       const CodePage& codePage = CodePage::Cp932());

}  // namespace quorvel
