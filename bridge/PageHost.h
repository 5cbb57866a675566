#pragma once

#include <gtk/gtk.h>

#include <string>

namespace korvel {

// What the bridge needs of the main page host: a place to present the
// in-app page, and the window for the shell's dialogs. The host implements it; the bridge holds it
// weakly.
class PageHost {
  public:
    virtual ~PageHost() = default;

    // The in-app page over the main page, one at a time: false (and nothing
    // happens) while one is shown.
    virtual bool presentPage(const std::string& url, const std::string& title) = 0;
    // The window that dialogs of the shell stand over (null before it has one).
    virtual GtkWindow* hostWindow() const = 0;
};

} // namespace korvel
