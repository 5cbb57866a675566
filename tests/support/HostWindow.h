#pragma once

// The real main host in a window of its own, for tests under Xvfb.

#include "app/WebViewController.h"

#include <memory>

namespace korvel::test {

// Puts the host in a new window (`width` x `height`, or GTK's default size
// for 0), shows it and waits for its page to settle; null when it did not.
// Its web view is watched until the test ends (see ViewsReleased).
GtkWindow* showInWindow(WebViewController& host, int width = 0, int height = 0);

// Drops the host, then destroys its window (when there is one), and lets the
// main loop finish both.
void closeWindow(std::shared_ptr<WebViewController>& host, GtkWindow*& window);

} // namespace korvel::test
