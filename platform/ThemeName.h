#pragma once

#include <string_view>

namespace korvel {

// What a GTK theme's name says of it.
class ThemeName {
  public:
    // Whether the theme itself is a dark one, as the web engine reads it for
    // the page: a theme named "…-dark", or GTK_THEME="name:dark". Such a
    // theme shows the page dark whatever the style manager says.
    static bool isDark(std::string_view themeName, std::string_view themeVariable);
};

} // namespace korvel
