#pragma once

#include "services/CalendarEvent.h"

#include <gtk/gtk.h>

#include <string>

namespace korvel {

// The shell's event editor: a dialog over the window, pre-filled with the
// event the page offered. "添加" writes the event as a calendar file in the
// private temporary directory and hands it to the default calendar
// application; "取消" closes it. The page hears nothing of either. When the
// file cannot be written, or no application takes it, a message over the
// window says why and, when there is a file, offers to save it elsewhere.
class CalendarEditor {
  public:
    // Gives the dialog, which owns itself until it closes.
    static GtkWidget* present(GtkWindow* parent, const CalendarEvent& event);

    // Local time as the editor shows it, and back; nothing when the text is
    // no such time.
    static std::string localText(double seconds);
    static std::optional<double> fromLocalText(const std::string& text);
};

} // namespace korvel
