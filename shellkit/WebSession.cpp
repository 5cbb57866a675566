/*
 * Builds the web views' WebKit session on first request and hands the same one to every later
 * caller, with the cookie file inside its website data directory.
 */
#include "shellkit/WebSession.h"

#include "platform/AppDirs.h"
#include "platform/GObjectPtr.h"

namespace korvel {

namespace {

std::string webData() {
    return takeString(g_build_filename(AppDirs::data().c_str(), "WebKit", nullptr));
}

} // namespace

std::string WebSession::cookieFile() {
    return takeString(g_build_filename(webData().c_str(), "cookies.sqlite", nullptr));
}

WebKitNetworkSession* WebSession::shared() {
    // The initializer of a function's static runs once, even under concurrent first calls, and
    // cookie storage is set before any caller sees the session.
    static WebKitNetworkSession* session = [] {
        const auto data = webData();
        const auto cache =
            takeString(g_build_filename(AppDirs::cache().c_str(), "WebKit", nullptr));
        auto* s = webkit_network_session_new(data.c_str(), cache.c_str());
        webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(s),
                                                     cookieFile().c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        return s; // lives for the whole process
    }();
    return session;
}

} // namespace korvel
