/*
 * Shows the page host in a window and waits up to 60 seconds for its page to settle. Requests to
 * open a URI externally are ignored.
 */
#include "BenchHost.h"

#include "TestSupport.h"

#include <chrono>

namespace korvel::bench {

using test::runFor;
using test::runUntil;

BenchHost::BenchHost(std::shared_ptr<Net> net, const std::string& pageDir) {
    WebViewController::Options options;
    options.pageCandidates = {pageDir};
    options.openExternally = [](const std::string&) {};
    host = WebViewController::create(std::move(net), std::move(options));
    window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_child(window, host->widget());
    gtk_window_present(window);
    bool settled = false;
    host->whenSettled([&] { settled = true; });
    runUntil([&] { return settled; }, std::chrono::seconds(60));
}

// Gives up its share of the host before destroying the window, then allows 200 ms for what the
// teardown left pending.
BenchHost::~BenchHost() {
    host.reset();
    gtk_window_destroy(window);
    runFor(std::chrono::milliseconds(200));
}

} // namespace korvel::bench
