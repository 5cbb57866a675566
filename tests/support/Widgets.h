#pragma once

// Finding and pressing the shell's own widgets, for tests under Xvfb.

#include <adwaita.h>

namespace korvel::test {

// A shown window of `type` (or a subtype), if any.
GtkWindow* findWindow(GType type);

// The native panel shown over the window, if any.
AdwMessageDialog* findPanel();

// The button under `widget` that shows `label`, or null.
GtkWidget* buttonLabelled(GtkWidget* widget, const char* label);

// Clicks the panel's button that shows `label`, as a person would.
bool click(AdwMessageDialog* panel, const char* label);

} // namespace korvel::test
