#pragma once

#include <set>
#include <string>
#include <string_view>

namespace korvel {

// Reading a request's Cookie header ("a=1; b=2").
class CookieHeader {
  public:
    // The cookie names it carries; a pair without "=" is a nameless cookie
    // (the empty name).
    static std::set<std::string> names(std::string_view header);

    // `first` followed by `more`, either of which may be empty.
    static std::string join(std::string_view first, std::string_view more);
};

} // namespace korvel
