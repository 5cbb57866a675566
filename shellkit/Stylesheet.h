#pragma once

#include <adwaita.h>

namespace korvel {

// The shell's one stylesheet, installed for the default display.
class Stylesheet {
  public:
    // Before the toolkit starts: a dark GTK theme asked for in GTK_THEME
    // becomes the style manager's dark style. libadwaita styles nothing of
    // its own under GTK_THEME, and the shell's widgets are libadwaita's.
    static void adoptThemeVariant();
    static void install();
    // The scheme that follows the system: dark when the GTK theme asked
    // for it.
    static AdwColorScheme systemScheme();
};

} // namespace korvel
