#pragma once

#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"
#include "platform/UrlError.h"
#include "webpage/FailurePanel.h"

#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

// The in-app page's loads: what the current one asked for and whether it
// failed, the watchdog that gives up on a load that stops moving, the
// automatic retries of failures that may pass (LoadFailure), the failure
// panel, and the one reload when the computer comes back on line.
class PageLoad : public std::enable_shared_from_this<PageLoad> {
  public:
    struct Options {
        std::string startUrl;
        unsigned timeoutMs = 60'000;        // the longest a load may go without progress
        GNetworkMonitor* monitor = nullptr; // the system's when null
        // Before each load of the start address the page makes.
        std::function<void()> starting;
        // A certificate was refused (before the panel says so).
        std::function<void()> untrusted;
    };

    static std::shared_ptr<PageLoad> attach(WebKitWebView* view, FailurePanel& panel,
                                            Options options);
    PageLoad(WebKitWebView* view, FailurePanel& panel, Options options);
    ~PageLoad();
    PageLoad(const PageLoad&) = delete;
    PageLoad& operator=(const PageLoad&) = delete;

    // Loads the start address.
    void load();
    // The user asked again: the automatic retries start over too.
    void retry();
    // The page's refresh: past the cache, retries starting over.
    void reload();
    // The page is going: no load is given up or made again for it.
    void close();

    bool loading() const { return loading_; }
    bool failed() const { return failed_; }
    // What a browser is given for the page.
    std::string browserAddress() const;

  private:
    void noteProgress();
    void watchProgress(unsigned delayMs);
    void checkProgress();
    void fail(const std::string& uri, UrlError::Code code);

    void onNetworkChanged(gboolean available);
    void onProgress(GParamSpec*);
    void onLoadChanged(WebKitLoadEvent event);
    gboolean onLoadFailed(WebKitLoadEvent event, const char* uri, GError* error);
    gboolean onTlsErrors(const char* uri, GTlsCertificate* certificate, GTlsCertificateFlags flags);

    GObjectPtr<WebKitWebView> view_;
    FailurePanel& panel_;
    Options options_;
    GObjectPtr<GNetworkMonitor> monitor_;
    bool online_ = true;    // what the monitor said last
    int retries_ = 0;       // automatic retries since the user's last
    std::string requested_; // what the current load asked for, after redirects
    std::string failedUri_; // of the last failed load, when the engine said it
    bool failed_ = false;   // the current load ended in a failure
    bool closing_ = false;
    // What the panel shown is about.
    UrlError::Code shownFailure_ = UrlError::Other;
    // The load under way, and when it last moved.
    bool loading_ = false;
    bool watching_ = false;
    std::chrono::steady_clock::time_point lastProgress_;
    std::vector<SignalConnection> connections_;
};

} // namespace korvel
