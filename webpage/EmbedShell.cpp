/*
 * Prepares once what the shell's web views share and builds the views from it. The constructor
 * fills the settings, guards downloads on the process's session, connects the cookie cache to that
 * session's cookie manager and prepares the cookie copy. After that newView() can make views,
 * while copyCookies() and pageLoaded() pass the stages of a page load on to the shared copy.
 */
#include "webpage/EmbedShell.h"

#include "cookies/NativeCookieStore.h"
#include "cookies/WebCookieCache.h"
#include "cookies/WebCookieCopy.h"
#include "cookies/WebCookieStore.h"
#include "platform/UserAgent.h"
#include "shellkit/WebSession.h"
#include "webpage/PageDownloads.h"

namespace korvel {

EmbedShell::EmbedShell(bool inspect)
    : settings_(GObjectPtr<WebKitSettings>::adopt(webkit_settings_new())) {
    auto* settings = settings_.get();
    webkit_settings_set_user_agent(settings, std::string(kUserAgent).c_str());
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, inspect);

    auto* session = WebSession::shared();
    // No view of the session saves a file the user did not place.
    PageDownloads::guard(session);
    auto* cookies = webkit_network_session_get_cookie_manager(session);
    cookieCache_ = WebCookieStore::connect(WebCookieCache::shared(), cookies);
    // The in-app page's first cookie copy then finds it done.
    WebCookieCopy::shared().prepare();
}

WebKitNetworkSession* EmbedShell::session() const {
    return WebSession::shared();
}

GObjectPtr<WebKitWebView> EmbedShell::newView(WebKitUserContentManager* manager) const {
    // The content manager and the network session are construct-only properties, so they must be
    // given here and cannot be set on a finished view.
    auto* view =
        manager ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, "settings",
                               settings_.get(), "network-session", session(), nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings_.get(), "network-session",
                               session(), nullptr);
    // A new widget starts with a floating reference, hence ref() here and adopt() for the plain
    // settings object.
    return GObjectPtr<WebKitWebView>::ref(WEBKIT_WEB_VIEW(view));
}

void EmbedShell::copyCookies(const std::string& url, std::function<void()> ready) const {
    auto* store = NativeCookieStore::shared();
    WebCookieCopy::shared().copy(store ? store->jar() : nullptr, url, std::move(ready));
}

void EmbedShell::pageLoaded() const {
    WebCookieCopy::shared().pageLoaded();
}

} // namespace korvel
