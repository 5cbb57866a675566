/*
 * Judges by two case-sensitive suffixes, of which either one is enough.
 */
#include "platform/ThemeName.h"

namespace korvel {

bool ThemeName::isDark(std::string_view themeName, std::string_view themeVariable) {
    return themeName.ends_with("-dark") || themeVariable.ends_with(":dark");
}

} // namespace korvel
