#pragma once

#include <string>
#include <string_view>

namespace korvel {

// Writes a text as a double-quoted script string literal that is valid in
// any script context (U+2028 and U+2029 included). What is not UTF-8 is
// written as U+FFFD (one for each stray byte or cut character), so the
// literal is always UTF-8 script text.
std::string jsLiteral(std::string_view text);

} // namespace korvel
