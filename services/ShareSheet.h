#pragma once

#include <gtk/gtk.h>

#include <string>

namespace korvel {

// The shell's share sheet for a file it wrote: "用其他应用打开" lets the user
// pick an application for the file's type, "另存为…" saves a copy where the
// user chooses. Gives the dialog, which owns itself until it closes.
class ShareSheet {
  public:
    static GtkWidget* present(GtkWindow* parent, const std::string& path);
};

} // namespace korvel
