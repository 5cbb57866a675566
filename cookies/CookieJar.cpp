#include "cookies/CookieJar.h"

#include "platform/GObjectPtr.h"
#include "platform/NativeCookieStore.h"
#include "platform/Signal.h"

namespace korvel {
namespace {

CookieRecord record(const SoupCookie* c) {
    auto* cookie = const_cast<SoupCookie*>(c);
    const char* path = soup_cookie_get_path(cookie);
    return {soup_cookie_get_name(cookie),        soup_cookie_get_value(cookie),
            soup_cookie_get_domain(cookie),      path ? path : "",
            soup_cookie_get_secure(cookie) != 0, soup_cookie_get_http_only(cookie) != 0};
}

// Texts go to C functions that stop at a NUL: one inside would change the
// cookie silently, so such a cookie is refused.
bool hasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

bool acceptable(std::string_view name, std::string_view value, std::string_view domain,
                std::string_view path) {
    return !name.empty() && !value.empty() && CookieRule::isSafeName(name) &&
           CookieRule::isSafeValue(value) && !hasNul(domain) && !hasNul(path);
}

} // namespace

CookieJar CookieJar::native() {
    auto* store = NativeCookieStore::shared();
    return CookieJar(store ? store->jar() : nullptr);
}

std::string CookieJar::cookie(std::string_view url, std::string_view name) const {
    if (!jar_ || name.empty() || hasNul(url))
        return {};
    GUriPtr uri(g_uri_parse(std::string(url).c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS),
                            nullptr));
    if (!uri || !g_uri_get_host(uri.get()) || !*g_uri_get_host(uri.get()))
        return {};
    SoupCookieList cookies;
    {
        const auto guard = NativeCookieStore::lock();
        cookies.reset(soup_cookie_jar_get_cookie_list(jar_, uri.get(), TRUE));
    }
    for (GSList* item = cookies.get(); item; item = item->next) {
        auto* c = static_cast<SoupCookie*>(item->data);
        if (name == soup_cookie_get_name(c))
            return soup_cookie_get_value(c);
    }
    return {};
}

std::string CookieJar::putCookie(std::string_view url, std::string_view name,
                                 std::string_view value, std::string_view domain,
                                 std::string_view path) const {
    if (!acceptable(name, value, domain, path))
        return "fail";
    std::string host(domain);
    if (host.empty()) {
        const auto parsed = CookieRule::parse(url);
        if (!parsed || parsed->host.empty())
            return "fail";
        host = parsed->host;
    }
    const std::string cookiePath = path.empty() ? "/" : std::string(path);
    SoupCookiePtr cookie(soup_cookie_new(std::string(name).c_str(), std::string(value).c_str(),
                                         host.c_str(), cookiePath.c_str(), -1));
    soup_cookie_set_secure(cookie.get(), TRUE);
    return store(cookie.release()) ? "ok" : "fail";
}

std::string CookieJar::putWebCookie(std::string_view url, std::string_view name,
                                    std::string_view value) const {
    if (!acceptable(name, value, {}, {}))
        return "fail";
    const auto parsed = CookieRule::parse(url);
    if (!parsed || parsed->host.empty())
        return "fail";
    const std::string path = parsed->path.empty() ? "/" : parsed->path;
    SoupCookiePtr cookie(soup_cookie_new(std::string(name).c_str(), std::string(value).c_str(),
                                         parsed->host.c_str(), path.c_str(), kWebCookieSeconds));
    return store(cookie.release()) ? "ok" : "fail";
}

namespace {

// Whether the jar kept the cookie it was given: libsoup refuses some (a
// domain that is a public suffix, such as ".com" or "github.io") without a
// word, and says what it keeps through "changed".
struct Kept {
    CookieKey key;
    bool kept = false;
    void onChanged(SoupCookie*, SoupCookie* now) {
        kept = kept || (now && CookieKey::of(now) == key);
    }
};

} // namespace

bool CookieJar::store(SoupCookie* cookie) const {
    SoupCookiePtr owned(cookie);
    if (!jar_)
        return false;
    Kept watch{CookieKey::of(cookie)};
    const auto guard = NativeCookieStore::lock();
    const auto changed = connectSignal<&Kept::onChanged>(jar_, "changed", &watch);
    soup_cookie_jar_add_cookie(jar_, owned.release()); // takes the cookie
    return watch.kept;
}

bool CookieJar::add(const CookieRecord& c) const {
    if (!acceptable(c.name, c.value, c.domain, c.path) || c.domain.empty())
        return false;
    SoupCookiePtr cookie(soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.c_str(),
                                         c.path.empty() ? "/" : c.path.c_str(), -1));
    soup_cookie_set_secure(cookie.get(), c.secure);
    soup_cookie_set_http_only(cookie.get(), c.httpOnly);
    return store(cookie.release());
}

std::vector<CookieRecord> CookieJar::all() const {
    std::vector<CookieRecord> out;
    if (!jar_)
        return out;
    SoupCookieList cookies;
    {
        const auto guard = NativeCookieStore::lock();
        cookies = NativeCookieStore::liveCookies(jar_);
    }
    for (GSList* item = cookies.get(); item; item = item->next)
        out.push_back(record(static_cast<SoupCookie*>(item->data)));
    return out;
}

int CookieJar::removeIf(const std::function<bool(const CookieView&)>& doomed) const {
    if (!jar_)
        return 0;
    const auto guard = NativeCookieStore::lock();
    const SoupCookieList cookies = NativeCookieStore::liveCookies(jar_);
    int removed = 0;
    for (GSList* item = cookies.get(); item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        const char* path = soup_cookie_get_path(cookie);
        if (!doomed({soup_cookie_get_name(cookie), soup_cookie_get_value(cookie),
                     soup_cookie_get_domain(cookie), path ? path : ""}))
            continue;
        soup_cookie_jar_delete_cookie(jar_, cookie);
        ++removed;
    }
    return removed;
}

bool CookieJar::clearAll() const {
    if (!jar_)
        return false;
    removeIf([](const CookieView&) { return true; });
    return true;
}

bool CookieJar::clear(std::string_view host) const {
    if (host.empty())
        return false;
    return removeIf([&](const CookieView& c) { return CookieRule::match(c.domain, host); }) > 0;
}

int CookieJar::clearCount(std::string_view domainSuffix) const {
    return removeIf([&](const CookieView& c) { return c.domain.ends_with(domainSuffix); });
}

} // namespace korvel
