#pragma once

#include <gtk/gtk.h>

#include <string>

namespace korvel {

// Renders what a widget (usually a whole window) shows into a PNG file.
class WindowSnapshot {
  public:
    static bool savePng(GtkWidget* widget, const std::string& path, std::string& error);
};

} // namespace korvel
