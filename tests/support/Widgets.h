#pragma once

// Finding and pressing the shell's own widgets, for tests under Xvfb.

#include <adwaita.h>

#include <string>
#include <vector>

namespace korvel::test {

// A shown window of `type` (or a subtype), if any.
GtkWindow* findWindow(GType type);

// The native panel shown over the window, if any.
AdwMessageDialog* findPanel();

// The button under `widget` that shows `label`, or null.
GtkWidget* buttonLabelled(GtkWidget* widget, const char* label);

// Every shown label's text under `widget` (button labels too), in order.
std::vector<std::string> textsIn(GtkWidget* widget);

// Clicks the panel's button that shows `label`, as a person would.
bool click(AdwMessageDialog* panel, const char* label);

// Focuses `window` on the X server and types `keys` there (xdotool's
// names, such as "Return" or "ctrl+w"); false when that could not be done.
bool typeKeys(GtkWindow* window, const std::string& keys);

// Runs xdotool with `args` and waits for it (it ends by itself).
bool xdotool(std::vector<std::string> args);

// The X window id of `window`, as xdotool takes it.
std::string xidOf(GtkWindow* window);

} // namespace korvel::test
