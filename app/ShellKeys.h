#pragma once

#include <gtk/gtk.h>

namespace korvel {

// The usual application keys, on actions so that a menu could share them:
// Ctrl+Q quits (app.quit, through the normal shutdown), F1 and Ctrl+? show
// the shortcuts window (win.show-help-overlay), F11 toggles full screen
// (win.toggle-fullscreen). Application accelerators are caught before the
// window's widgets, so they work over the in-app page too and no page can
// take them away.
class ShellKeys {
  public:
    // At start-up: the application's own action and every accelerator.
    static void install(GtkApplication* app);
    // For the main window: its actions and its shortcuts window (which lists
    // the inspector's keys only when they work).
    static void attach(GtkApplicationWindow* window, bool inspect);

  private:
    static void quit(GSimpleAction*, GVariant*, gpointer app);
    static void toggleFullscreen(GSimpleAction*, GVariant*, gpointer window);
};

} // namespace korvel
