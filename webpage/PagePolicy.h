#pragma once

#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"

#include <webkit/webkit.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace korvel {

class HandOff;

// Where the in-app page's navigations go: web addresses stay in the page
// (a new window opens in it instead), every other address goes to the
// hand-off. It also remembers which addresses the user's own clicks asked
// for, so that a download can be told from one a script started. A main
// page the engine cannot show becomes a download. It hears the view's
// decide-policy and create itself.
class PagePolicy {
  public:
    PagePolicy(WebKitWebView* view, HandOff& handOff);
    ~PagePolicy();
    PagePolicy(const PagePolicy&) = delete;
    PagePolicy& operator=(const PagePolicy&) = delete;

    gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    // A script's window: its address loads here as a plain request.
    void openWindow(WebKitNavigationAction* action);

    // Whether a click of the user's asked for `uri` lately; a yes is used up.
    bool userAsked(const std::string& uri);

    // How many clicked addresses are remembered.
    static constexpr size_t kRemembered = 8;

  private:
    gboolean decideResponse(WebKitResponsePolicyDecision* decision);
    void remember(const char* uri, WebKitNavigationAction* action);
    GtkWidget* onCreate(WebKitNavigationAction* action);

    GWeakPtr<WebKitWebView> view_;
    HandOff& handOff_;
    std::deque<std::string> clicked_;
    std::vector<SignalConnection> connections_;
};

} // namespace korvel
