/*
 * Reads, writes and clears the cookies of one libsoup jar, with every access to the jar made under
 * NativeCookieStore::lock(). The methods that write build a SoupCookie and end in one shared step,
 * which adds it and reports whether the jar kept it. The bulk reads and the clears start from a
 * CookieIndex snapshot of shared entries, so deleting from the jar while walking a snapshot is
 * harmless. Single lookups by URL ask libsoup itself, which applies its domain, path and secure
 * rules. Without a jar, reads come back empty and writes and clears report failure or zero.
 */
#include "cookies/CookieJar.h"

#include "cookies/CookieIndex.h"
#include "cookies/CookieLimits.h"
#include "cookies/NativeCookieStore.h"
#include "platform/GObjectPtr.h"
#include "platform/Signal.h"

namespace korvel {
namespace {

CookieRecord record(const SoupCookie* c) {
    // The cast is there only because libsoup's getters take a non-const pointer; nothing is
    // changed through it.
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

// An empty value is refused like an empty name. Empty domain and path pass, as each caller fills
// them in or rejects them itself.
bool acceptable(std::string_view name, std::string_view value, std::string_view domain,
                std::string_view path) {
    return !name.empty() && !value.empty() && CookieRule::isSafeName(name) &&
           CookieRule::isSafeValue(value) && !hasNul(domain) && !hasNul(path);
}

} // namespace

// With no store the jar is null, which the other methods check for before touching it.
CookieJar CookieJar::native() {
    auto* store = NativeCookieStore::shared();
    return CookieJar(store ? store->jar() : nullptr);
}

// Gives the value of the first cookie of that name which would be sent to `url`, or "" when there
// is none. Secure cookies therefore need an https URL to be found.
std::string CookieJar::cookie(std::string_view url, std::string_view name) const {
    if (!jar_ || name.empty() || hasNul(url))
        return {};
    GUriPtr uri(g_uri_parse(std::string(url).c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS),
                            nullptr));
    if (!uri || !g_uri_get_host(uri.get()) || !*g_uri_get_host(uri.get()))
        return {};
    const auto guard = NativeCookieStore::lock();
    // TRUE asks as for an HTTP request, so HttpOnly cookies are included. The list holds copies
    // that are freed with it, so the value must be copied into the returned string before the list
    // goes.
    const SoupCookieList cookies(soup_cookie_jar_get_cookie_list(jar_, uri.get(), TRUE));
    for (GSList* item = cookies.get(); item; item = item->next) {
        auto* c = static_cast<SoupCookie*>(item->data);
        if (name == soup_cookie_get_name(c)) {
            CookieLimits::used(jar_, CookieKey::of(c));
            return soup_cookie_get_value(c);
        }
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
    // A max age of -1 makes a session cookie, one without an expiry date.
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
    // Unlike putCookie, this takes the path from the URL, sets a lifetime and leaves the secure
    // flag off.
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
    // A removal arrives with `now` null and is ignored, and `kept` never goes back to false.
    // Changes to other keys do not count.
    void onChanged(SoupCookie*, SoupCookie* now) {
        kept = kept || (now && CookieKey::of(now) == key);
    }
};

} // namespace

// Takes ownership of `cookie` on every path, including when there is no jar.
bool CookieJar::store(SoupCookie* cookie) const {
    SoupCookiePtr owned(cookie);
    if (!jar_)
        return false;
    // The key is taken first, because the jar may free the cookie as soon as it is given it.
    // `watch` is also declared before the connection, so the signal is disconnected before its
    // target goes away.
    Kept watch{CookieKey::of(cookie)};
    const auto guard = NativeCookieStore::lock();
    const auto changed = connectSignal<&Kept::onChanged>(jar_, "changed", &watch);
    soup_cookie_jar_add_cookie(jar_, owned.release()); // takes the cookie
    CookieLimits::enforce(jar_);
    return watch.kept;
}

// The domain is required here, since there is no URL to take a host from. The cookie is always
// stored as a session cookie.
bool CookieJar::add(const CookieRecord& c) const {
    if (!acceptable(c.name, c.value, c.domain, c.path) || c.domain.empty())
        return false;
    SoupCookiePtr cookie(soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.c_str(),
                                         c.path.empty() ? "/" : c.path.c_str(), -1));
    soup_cookie_set_secure(cookie.get(), c.secure);
    soup_cookie_set_http_only(cookie.get(), c.httpOnly);
    return store(cookie.release());
}

namespace {

CookieView view(SoupCookie* cookie) {
    const char* path = soup_cookie_get_path(cookie);
    return {soup_cookie_get_name(cookie), soup_cookie_get_value(cookie),
            soup_cookie_get_domain(cookie), path ? path : "", soup_cookie_get_secure(cookie) != 0};
}

// The pointers are taken under the lock and read after it, so a walk over
// the whole store keeps the relay waiting only for that copy; the expired
// ones are dropped from the jar afterwards (a cookie replaced meanwhile is
// not the same cookie, and stays).
std::size_t visitLive(SoupCookieJar* jar,
                      const std::function<CookieIndex::Cookies(const CookieIndex&)>& pick,
                      const std::function<void(const CookieIndex::Entry&)>& visit) {
    CookieIndex::Cookies cookies;
    {
        const auto guard = NativeCookieStore::lock();
        cookies = pick(CookieIndex::of(jar));
    }
    const gint64 now = g_get_real_time();
    CookieIndex::Cookies expired;
    for (auto& cookie : cookies) {
        // A moved-from slot stays in `cookies` as null, so the vector keeps its size: 10 picked
        // with 3 expired returns 10 - 3 = 7.
        if (cookie->expiredAt(now))
            expired.push_back(std::move(cookie));
        else
            visit(*cookie);
    }
    if (!expired.empty()) {
        const auto guard = NativeCookieStore::lock();
        for (const auto& cookie : expired)
            soup_cookie_jar_delete_cookie(jar, cookie->cookie);
    }
    return cookies.size() - expired.size();
}

std::vector<CookieRecord>
liveRecords(SoupCookieJar* jar,
            const std::function<CookieIndex::Cookies(const CookieIndex&)>& pick) {
    std::vector<CookieRecord> out;
    visitLive(jar, pick,
              [&out](const CookieIndex::Entry& entry) { out.push_back(record(entry.cookie)); });
    return out;
}

// Deletes those of `cookies` for which `doomed` holds, and the expired ones
// without counting them. Call under the lock.
int removeFrom(SoupCookieJar* jar, const CookieIndex::Cookies& cookies,
               const std::function<bool(const CookieView&)>& doomed) {
    const gint64 now = g_get_real_time();
    int removed = 0;
    for (const auto& cookie : cookies) {
        const bool expired = cookie->expiredAt(now);
        if (!expired && !doomed(view(cookie->cookie)))
            continue;
        soup_cookie_jar_delete_cookie(jar, cookie->cookie);
        // With five cookies, one expired and two others doomed, three are deleted and 2 is
        // returned.
        removed += expired ? 0 : 1;
    }
    return removed;
}

} // namespace

std::vector<CookieRecord> CookieJar::all() const {
    if (!jar_)
        return {};
    return liveRecords(jar_, [](const CookieIndex& index) { return index.all(); });
}

// Counts expired cookies that the jar has not dropped yet, so it can be higher than what visit()
// returns.
std::size_t CookieJar::size() const {
    if (!jar_)
        return 0;
    const auto guard = NativeCookieStore::lock();
    return CookieIndex::of(jar_).size();
}

std::size_t CookieJar::visit(const std::function<void(const CookieIndex::Entry&)>& visit) const {
    if (!jar_)
        return 0;
    const auto all = [](const CookieIndex& index) { return index.all(); };
    return visitLive(jar_, all, visit);
}

std::vector<CookieRecord> CookieJar::named(std::string_view name) const {
    if (!jar_)
        return {};
    return liveRecords(jar_, [name](const CookieIndex& index) { return index.named(name); });
}

// The lock is held while `doomed` runs, unlike the callback of visit(), so a slow test holds up
// every other user of the jar.
int CookieJar::removeIf(const std::function<bool(const CookieView&)>& doomed) const {
    if (!jar_)
        return 0;
    const auto guard = NativeCookieStore::lock();
    return removeFrom(jar_, CookieIndex::of(jar_).all(), doomed);
}

// The clears below are also told to the store's file, which may hold
// cookies the jar has not read yet.
bool CookieJar::clearAll() const {
    if (!jar_)
        return false;
    const auto guard = NativeCookieStore::lock();
    CookieWriter::cleared(jar_, CookieClear::Kind::All, {});
    removeFrom(jar_, CookieIndex::of(jar_).all(), [](const CookieView&) { return true; });
    return true;
}

// True only if a live cookie left the jar; a match that was expired, or is only in the file, does
// not count.
bool CookieJar::clear(std::string_view host) const {
    if (host.empty() || !jar_)
        return false;
    const auto guard = NativeCookieStore::lock();
    CookieWriter::cleared(jar_, CookieClear::Kind::Host, host);
    return removeFrom(jar_, CookieIndex::of(jar_).forHost(host),
                      [&](const CookieView& c) { return CookieRule::match(c.domain, host); }) > 0;
}

// The suffix is compared as plain text, not by domain label: "example.com" also covers
// "notexample.com", and an empty suffix covers every cookie.
int CookieJar::clearCount(std::string_view domainSuffix) const {
    if (!jar_)
        return 0;
    const auto guard = NativeCookieStore::lock();
    CookieWriter::cleared(jar_, CookieClear::Kind::DomainSuffix, domainSuffix);
    return removeFrom(jar_, CookieIndex::of(jar_).withDomainSuffix(domainSuffix),
                      [&](const CookieView& c) { return c.domain.ends_with(domainSuffix); });
}

} // namespace korvel
