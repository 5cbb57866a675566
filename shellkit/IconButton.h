#pragma once

#include <gtk/gtk.h>

namespace korvel {

// A button that shows only a symbolic icon: what it does is its tooltip and
// the name screen readers say.
class IconButton {
  public:
    static GtkWidget* make(const char* icon, const char* label);
    // Shows `icon` and says `label` from now on, for a button whose use
    // changes (reload and stop).
    static void change(GtkWidget* button, const char* icon, const char* label);
};

} // namespace korvel
