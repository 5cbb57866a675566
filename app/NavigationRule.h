#pragma once

#include <string_view>

namespace korvel {

// Which navigations the main page may make inside its own view: the bundle
// (file), blank pages (about) and inline data. Everything else belongs to
// the system. Scheme comparison is exact.
class NavigationRule {
  public:
    static bool staysInView(std::string_view uri);
    static std::string_view scheme(std::string_view uri);
};

} // namespace korvel
