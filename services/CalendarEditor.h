#pragma once

#include "services/CalendarEvent.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace korvel {

// The shell's event editor: a dialog over the window, pre-filled with the
// event the page offered. "添加" writes the event as a calendar file in the
// private temporary directory and hands it to the default calendar
// application; "取消" closes it. The page hears nothing of either.
class CalendarEditor {
  public:
    using Open = std::function<void(const std::string& uri)>;

    // `open` hands the file's URI to the system (the default handler when
    // empty). Gives the dialog, which owns itself until it closes.
    static GtkWidget* present(GtkWindow* parent, const CalendarEvent& event, Open open = {});

    // Local time as the editor shows it, and back; nothing when the text is
    // no such time.
    static std::string localText(double seconds);
    static std::optional<double> fromLocalText(const std::string& text);
};

} // namespace korvel
