#pragma once

#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"

#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace korvel {

// What every web view of the shell is made with, set up in one place for
// both page hosts: the one network session (shellkit/WebSession) with its
// download guard (no view saves a file no page has taken), one
// WebKitSettings (the shell's agent, media without a press, none of the
// engine's back gestures, the developer extras only with the inspector),
// and the cookie wiring: the web views' store kept in WebCookieCache for
// the bridge's cookie commands, and the native cookies copied into it
// before the in-app page loads. The main host makes it and hands it to its
// in-app page. The session and the cookie copy are the process's: one
// network session per data directory.
//
// Main thread only.
class EmbedShell {
  public:
    // `inspect`: WebKit's developer extras (the web inspector) in its views.
    explicit EmbedShell(bool inspect);
    EmbedShell(const EmbedShell&) = delete;
    EmbedShell& operator=(const EmbedShell&) = delete;

    WebKitNetworkSession* session() const;
    WebKitSettings* settings() const { return settings_.get(); }

    // A new web view on the session with the shell's settings. Without a
    // `manager` it has one of its own: no script and no message handler of
    // the shell's.
    GObjectPtr<WebKitWebView> newView(WebKitUserContentManager* manager = nullptr) const;

    // Before a page loads `url`: the native cookies new or changed since
    // the last copy go into the web views' store. `ready` runs once those
    // `url`'s host is sent are in (see WebCookieCopy::copy).
    void copyCookies(const std::string& url, std::function<void()> ready) const;
    // That page has loaded (or failed): the rest of the copy may go on.
    void pageLoaded() const;

  private:
    GObjectPtr<WebKitSettings> settings_;
    SignalConnection cookieCache_; // the web views' store's changes refresh the snapshot
};

} // namespace korvel
