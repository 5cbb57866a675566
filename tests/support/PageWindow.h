#pragma once

// The in-app page on its own in a window, as the tests that need no main
// host show it.

#include "webpage/WebPageViewController.h"

#include <memory>
#include <string>

namespace korvel::test {

// A new page for `url` put in `window` (a new one of `width` x `height`,
// or GTK's default size for 0, when null), shown. Its web view is watched
// until the test ends (see ViewsReleased).
std::shared_ptr<WebPageViewController> openPage(const std::string& url,
                                                WebPageViewController::Options options,
                                                GtkWindow*& window, int width = 390,
                                                int height = 844);

// Drops the page, then destroys its window (when there is one).
void closePage(std::shared_ptr<WebPageViewController>& page, GtkWindow*& window);

} // namespace korvel::test
