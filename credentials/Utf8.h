#pragma once

#include <string_view>

namespace korvel {

class Utf8 {
  public:
    // Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
    // nothing above U+10FFFF. U+0000 is a character like any other here
    // (GLib's validators stop at the first NUL).
    static bool valid(std::string_view bytes);
};

} // namespace korvel
