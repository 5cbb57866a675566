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

    // Whether the GTK theme itself is a dark one, as the web engine reads it
    // for the page: a theme named "…-dark", or GTK_THEME="name:dark". Such a
    // theme shows the page dark whatever the style manager says.
    static bool themeIsDark(std::string_view themeName, std::string_view themeVariable);
};

} // namespace korvel
