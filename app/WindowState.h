#pragma once

#include "platform/GObjectPtr.h"

#include <gtk/gtk.h>

namespace korvel {

// The main window's size and maximized state, kept between runs in the
// application's settings. Only the size the window has when it is neither
// maximized nor full screen is kept (what GTK keeps as its default size),
// so that unmaximizing a restored window gives back the user's size.
class WindowState {
  public:
    // Null settings: nothing is restored or kept.
    explicit WindowState(GObjectPtr<GSettings> settings);

    // The application's settings, or none when its schema is missing.
    static WindowState fromAppSettings();

    // Before the window is first shown, so its first frame has the size.
    void restore(GtkWindow* window) const;
    void save(GtkWindow* window) const;
    // Writes what is still queued (dconf writes in the background); at the
    // end of the run.
    void flush() const;

    static constexpr const char* kWidth = "window-width";
    static constexpr const char* kHeight = "window-height";
    static constexpr const char* kMaximized = "window-maximized";

  private:
    void setInRange(const char* key, int value) const;

    GObjectPtr<GSettings> settings_;
};

} // namespace korvel
