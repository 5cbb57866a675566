#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Which texts the page may have opened outside the app as web addresses.
class WebLink {
  public:
    // The text trimmed of blanks when it starts with "http://" or
    // "https://" (exactly so: a scheme in capitals is refused) and parses
    // as a URI; otherwise nothing. Text that is not UTF-8 or holds a NUL is
    // refused.
    static std::optional<std::string> address(std::string_view text);
};

} // namespace korvel
