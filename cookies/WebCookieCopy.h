#pragma once

#include "cookies/CookieIndex.h"
#include "cookies/CookieKey.h"

#include <webkit/webkit.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace korvel {

// Brings the web views' cookie store up to date with the native store
// before the in-app page loads. WebKit's network process keeps that store
// in a file where replacing a cookie scans the whole table, so copying
// every cookie on every open cost time that grew with the square of the
// store. Instead this copies only what is new or changed since its last
// copy in this process (by the native index's fingerprint of each cookie),
// asks the web views' store on its first use what it already holds (session
// cookies too), and lets the page load as soon as the cookies its start
// address is sent are in; the others follow in the background, a few at a
// time, so the page's own requests are not queued behind them. Cookies past
// their expiry are never copied: a copy would delete the live one there.
//
// Main thread only.
class WebCookieCopy {
  public:
    explicit WebCookieCopy(WebKitCookieManager* manager);
    ~WebCookieCopy();
    WebCookieCopy(const WebCookieCopy&) = delete;
    WebCookieCopy& operator=(const WebCookieCopy&) = delete;

    // The copy into the web views' session (WebSession); lives until the
    // process ends.
    static WebCookieCopy& shared();

    // Asks the web views' store what it holds now, so that the first copy
    // need not wait for the answer. Once per run; later calls do nothing.
    void prepare();

    // Copies the changed cookies of `jar`. `ready` runs once those the host
    // of `url` is sent are in the web views' store: at once when none had
    // to be copied, else on a later turn of the main loop.
    void copy(SoupCookieJar* jar, const std::string& url, std::function<void()> ready);

    // The page has loaded (or failed): the rest of the copy may go on.
    void pageLoaded();

    // Cookies handed to the web views' store so far.
    std::size_t copies() const;
    // Whether nothing is being copied or waits to be.
    bool idle() const;
    // Forgets what it copied and what it learnt, as a new process starts.
    void forget();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace korvel
