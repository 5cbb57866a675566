#pragma once

// The shell's main page host in a window of its own, as the application
// shows it, waited for until its page has settled.

#include "app/WebViewController.h"
#include "net/Net.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace korvel::bench {

struct BenchHost {
    BenchHost(std::shared_ptr<Net> net, const std::string& pageDir);
    ~BenchHost();
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    std::shared_ptr<WebViewController> host;
    GtkWindow* window = nullptr;
};

} // namespace korvel::bench
