#include "webpage/PagePolicy.h"

#include "platform/Signal.h"
#include "platform/UriScheme.h"
#include "webpage/HandOff.h"
#include "webpage/HandOffRule.h"

#include <algorithm>

namespace korvel {

PagePolicy::PagePolicy(WebKitWebView* view, HandOff& handOff) : view_(view), handOff_(handOff) {
    connections_.push_back(connectSignal<&PagePolicy::decide>(view, "decide-policy", this));
    connections_.push_back(connectSignal<&PagePolicy::onCreate>(view, "create", this));
}

PagePolicy::~PagePolicy() {
    connections_.clear();
}

gboolean PagePolicy::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !*uri) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (HandOffRule::classify(UriScheme::of(uri)) == HandOffRule::Kind::Web) {
        remember(uri, action);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // A new window opens here instead, and joins this view's history.
        auto keep = GObjectPtr<WebKitURIRequest>::ref(request);
        webkit_policy_decision_ignore(decision);
        if (auto view = view_.lock())
            webkit_web_view_load_request(view.get(), keep.get());
        return TRUE;
    }
    // Only a click on a link to the shell's own kind of hand-off opens at
    // once: a page can make a click anywhere start a navigation (a layer
    // over everything, a timer after the click).
    const bool clickedLink = webkit_navigation_action_is_user_gesture(action) &&
                             webkit_navigation_action_get_navigation_type(action) ==
                                 WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                             HandOffRule::opensOnClick(UriScheme::of(uri));
    const std::string address = uri;
    webkit_policy_decision_ignore(decision);
    handOff_.request(address, clickedLink);
    return TRUE;
}

gboolean PagePolicy::decideResponse(WebKitResponsePolicyDecision* decision) {
    // The engine's own answer, except that a page it cannot show (a file
    // served as bytes without a name) is a download too, as in a desktop
    // browser, rather than a load that silently fails. The page's downloads
    // then take or drop it; frames keep the engine's answer.
    auto* response = webkit_response_policy_decision_get_response(decision);
    const auto status = response ? webkit_uri_response_get_status_code(response) : 0;
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision) ||
        webkit_response_policy_decision_is_mime_type_supported(decision) || status == 204 ||
        status == 205) // no content: nothing to keep
        return FALSE;
    webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

void PagePolicy::openWindow(WebKitNavigationAction* action) {
    auto* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    auto view = view_.lock();
    if (!uri || !*uri || !view)
        return;
    // A fresh request carries the address alone, none of the original's method, headers or body.
    auto plain = GObjectPtr<WebKitURIRequest>::adopt(webkit_uri_request_new(uri));
    webkit_web_view_load_request(view.get(), plain.get());
}

GtkWidget* PagePolicy::onCreate(WebKitNavigationAction* action) {
    openWindow(action);
    return nullptr; // no view of its own
}

void PagePolicy::remember(const char* uri, WebKitNavigationAction* action) {
    if (!webkit_navigation_action_is_user_gesture(action))
        return;
    // Oldest first: with eight remembered, a ninth click pushes out the first. Repeats are kept,
    // so two clicks on one address allow two yeses.
    clicked_.emplace_back(uri);
    if (clicked_.size() > kRemembered)
        clicked_.pop_front();
}

bool PagePolicy::userAsked(const std::string& uri) {
    const auto at = std::find(clicked_.begin(), clicked_.end(), uri);
    if (at == clicked_.end())
        return false;
    // Removes one entry only, the oldest match.
    clicked_.erase(at);
    return true;
}

} // namespace korvel
