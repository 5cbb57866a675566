#pragma once

#include <string_view>

namespace korvel {

// The scheme of a URI as written (RFC 3986: a letter, then letters, digits,
// "+", "-" and "."), without changing its case; empty when there is none.
class UriScheme {
  public:
    static std::string_view of(std::string_view uri);
};

} // namespace korvel
