#include "HostWindow.h"

#include "TestSupport.h"
#include "ViewRelease.h"

namespace korvel::test {

GtkWindow* showInWindow(WebViewController& host, int width, int height) {
    watchView(host.webView(), "the main host");
    auto* window = GTK_WINDOW(gtk_window_new());
    if (width > 0 && height > 0)
        gtk_window_set_default_size(window, width, height);
    gtk_window_set_child(window, host.widget());
    gtk_window_present(window);
    bool settled = false;
    host.whenSettled([&settled] { settled = true; });
    if (runUntil([&] { return settled; }))
        return window;
    gtk_window_destroy(window);
    return nullptr;
}

void closeWindow(std::shared_ptr<WebViewController>& host, GtkWindow*& window) {
    host.reset();
    if (window)
        gtk_window_destroy(window);
    window = nullptr;
    runFor(std::chrono::milliseconds(50));
}

} // namespace korvel::test
