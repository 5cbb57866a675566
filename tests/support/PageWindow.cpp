#include "PageWindow.h"

#include "ViewRelease.h"

namespace korvel::test {

std::shared_ptr<WebPageViewController> openPage(const std::string& url,
                                                WebPageViewController::Options options,
                                                GtkWindow*& window, int width, int height) {
    auto page = WebPageViewController::create(url, "", std::move(options));
    watchView(page->webView(), "the in-app page");
    if (!window) {
        window = GTK_WINDOW(gtk_window_new());
        if (width > 0 && height > 0)
            gtk_window_set_default_size(window, width, height);
    }
    gtk_window_set_child(window, page->widget());
    gtk_window_present(window);
    return page;
}

void closePage(std::shared_ptr<WebPageViewController>& page, GtkWindow*& window) {
    page.reset();
    if (window)
        gtk_window_destroy(window);
    window = nullptr;
}

} // namespace korvel::test
