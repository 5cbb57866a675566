#pragma once

#include <gtk/gtk.h>

namespace korvel {

// What GTK 4.8 tells screen readers about widgets the shell did not build
// itself (a message dialog's answers, a row's insides, a toast's parts):
// each control said once, no part named by its type.
class AccessibleNames {
  public:
    // Under `root`: a button that has a name of its own no longer adds its
    // label's text to it ("取消 取消"); icons, scroll bars and the rows'
    // inner boxes, which say nothing, are left out; a list is named `list`
    // and a box of answers `answers`.
    static void tidy(GtkWidget* root, const char* list, const char* answers);
    // `widget` is called `name`.
    static void name(GtkWidget* widget, const char* name);
    // `widget` is described as `text`, read after its name.
    static void describe(GtkWidget* widget, const char* text);
    // Left out of what screen readers see.
    static void hide(GtkWidget* widget);
};

} // namespace korvel
