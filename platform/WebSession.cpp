/*
 * Creates the WebKit network session on the first call, through a static initialiser that runs
 * once, and returns that same session afterwards.
 */
#include "platform/WebSession.h"

#include "platform/AppDirs.h"
#include "platform/GObjectPtr.h"

namespace korvel {

WebKitNetworkSession* WebSession::shared() {
    static WebKitNetworkSession* session = [] {
        const auto data = takeString(g_build_filename(AppDirs::data().c_str(), "WebKit", nullptr));
        const auto cache =
            takeString(g_build_filename(AppDirs::cache().c_str(), "WebKit", nullptr));
        auto* s = webkit_network_session_new(data.c_str(), cache.c_str());
        const auto cookies = takeString(g_build_filename(data.c_str(), "cookies.sqlite", nullptr));
        // Cookies stay in memory unless a storage file is set, so without this call logins would
        // end with the process.
        webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(s),
                                                     cookies.c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        return s; // lives for the whole process
    }();
    // Callers borrow this pointer: the static holds the only reference taken here, so they must
    // not unref it.
    return session;
}

} // namespace korvel
