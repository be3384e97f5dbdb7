// The one text form of numbers in a log: leading spaces, then a signed decimal number or a
// hexadecimal one after "$", "x", "X", "0x" or "0X"; nothing after the digits; 32 bits signed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/code_page.h"

namespace quorvel {

// The value of `text`, or nothing when it is not an integer text.
std::optional<std::int32_t> ParseIntegerText(std::string_view text);

// The value of `text`, or `defaultValue` when it is not an integer text.
std::int32_t TextToIntDef(std::string_view text, std::int32_t defaultValue);

// The value of `text`; throws IntegerConvertError when it is not an integer text.
std::int32_t TextToInt(std::string_view text, const CodePage& codePage = CodePage::Cp932());

}  // namespace quorvel
