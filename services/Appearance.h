#pragma once

#include <string_view>

namespace korvel {

// The light or dark style the page may force on the shell, or hand back to
// the system.
class Appearance {
  public:
    enum class Style { System, Light, Dark };

    // "dark" and "light" in any case; anything else follows the system.
    static Style fromPreference(std::string_view preference);
};

} // namespace korvel
