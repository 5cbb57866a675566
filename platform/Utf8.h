#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel {

class Utf8 {
  public:
    // Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
    // nothing above U+10FFFF. U+0000 is a character like any other here
    // (GLib's validators stop at the first NUL).
    static bool valid(std::string_view bytes);

    // The start of `text` that a panel can lay out at once: at most
    // `maxCharacters` characters and `maxLines` lines, cut between two
    // characters and ended with "…" when anything was left out. Bytes that
    // are not UTF-8 become U+FFFD. Only the start of `text` is read, so its
    // length costs nothing.
    static std::string excerpt(std::string_view text, size_t maxCharacters, size_t maxLines);
};

} // namespace korvel
