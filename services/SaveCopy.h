#pragma once

#include <gtk/gtk.h>

#include <string>

namespace korvel {

// GTK's save dialog for a file the shell wrote, its name filled in; the
// file is copied where the user points it, and a copy that fails is told in
// a message over `parent` (see FailureNotice). The dialog and the copy own
// what they need until they finish; a window that has gone by then is told
// nothing.
class SaveCopy {
  public:
    static void offer(GtkWindow* parent, const std::string& path);
};

} // namespace korvel
