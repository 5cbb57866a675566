/*
 * Feeds the web cookie cache from WebKit's cookie manager. connect() gives the cache a fetch
 * function and ties the manager's "changed" signal to storeChanged(). Each fetch starts an
 * asynchronous listing, and finished() turns its result into CookieRecords for the cache's
 * callback.
 */
#include "cookies/WebCookieStore.h"

#include "cookies/WebCookieCache.h"
#include "platform/GObjectPtr.h"
#include "platform/Signal.h"

#include <memory>

namespace korvel {
namespace {

// Takes back ownership of the callback that the fetch put on the heap, so it is freed on both the
// error and the success path.
void finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<WebCookieCache::Deliver> deliver(static_cast<WebCookieCache::Deliver*>(data));
    GErrorPtr error;
    GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                               result, GErrorOut(error));
    // An empty store also gives a null list, so only the error tells a failed listing from one
    // without cookies.
    if (error) {
        (*deliver)(std::nullopt);
        return;
    }
    WebCookieCache::Cookies cookies;
    for (GList* item = list; item; item = item->next) {
        auto* c = static_cast<SoupCookie*>(item->data);
        const char* path = soup_cookie_get_path(c);
        cookies.push_back({soup_cookie_get_name(c), soup_cookie_get_value(c),
                           soup_cookie_get_domain(c), path ? path : "",
                           soup_cookie_get_secure(c) != 0, soup_cookie_get_http_only(c) != 0});
    }
    // The records hold their own strings by now, so the soup cookies can go before the callback
    // runs.
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    (*deliver)(std::move(cookies));
}

} // namespace

SignalConnection WebCookieStore::connect(WebCookieCache& cache, WebKitCookieManager* manager) {
    // The cache keeps this function, and a strong reference in it would keep the manager alive as
    // long.
    auto weak = std::make_shared<GWeakPtr<WebKitCookieManager>>(manager);
    cache.setStore([weak](WebCookieCache::Deliver deliver) {
        auto strong = weak->lock();
        if (!strong)
            return false;
        webkit_cookie_manager_get_all_cookies(strong.get(), nullptr, finished,
                                              new WebCookieCache::Deliver(std::move(deliver)));
        return true;
    });
    return connectSignal<&WebCookieCache::storeChanged>(manager, "changed", &cache);
}

} // namespace korvel
