#pragma once

#include "services/CalendarEvent.h"

#include <gtk/gtk.h>

namespace korvel {

// The shell's event editor: a dialog over the window, pre-filled with the
// event the page offered, as a form of rows: title, all day, the start and
// end dates (a calendar in a popover) and times (hour and minute), location
// and notes. "添加" writes the event as a calendar file in the private
// temporary directory and hands it to the default calendar application;
// "取消" (or Escape) closes it. The page hears nothing of either. When the
// file cannot be written, or no application takes it, a message over the
// window says why in the shell's words and, when there is a file, offers to
// save it elsewhere.
class CalendarEditor {
  public:
    // Gives the dialog, which owns itself until it closes.
    static GtkWidget* present(GtkWindow* parent, const CalendarEvent& event);
};

} // namespace korvel
