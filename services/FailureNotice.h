#pragma once

#include "platform/GObjectPtr.h"

#include <adwaita.h>

#include <string>

namespace korvel {

// The window a service's dialogs show over, and the message it gives when
// something the user asked for did not happen. The window is held weakly:
// it may close while a dialog, a copy or a launch is under way, and the work
// it was asked from ends with it, its notice too. Without a window from the
// start, a notice shows over the application's active window, or as a
// window of its own: a failure is never told to nobody.
class FailureNotice {
  public:
    explicit FailureNotice(GtkWindow* parent);

    // False once the window has closed. `window` is the window, or null when
    // there never was one.
    bool still(GObjectPtr<GtkWindow>& window) const;

    // A notice of `heading` and `body` (its description for screen readers
    // too) with 关闭, not shown yet, so that more answers can be added; null
    // once the window has closed. gtk_window_present() shows it.
    AdwMessageDialog* prepare(const char* heading, const std::string& body) const;
    // The notice, shown.
    void show(const char* heading, const std::string& body) const;

  private:
    GWeakPtr<GtkWindow> parent_;
    bool none_;
};

} // namespace korvel
