#pragma once

#include "cookies/CookieDatabase.h"
#include "platform/SignalConnection.h"

#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

// The cookies of a jar by domain and by name, kept current from the jar's
// "changed" signal, so that a clear or a login check looks at the few
// cookies it concerns instead of copying the whole jar under its lock.
// Each entry is a shared, never changed copy of the jar's cookie: a caller
// may take the pointers under the lock and read them after letting go.
//
// Every call, including of(), goes under NativeCookieStore::lock(), which
// every change of the jar holds too. An entry may have expired: the jar
// only drops such a cookie when asked for it, so the walks check.
class CookieIndex {
  public:
    struct Entry {
        explicit Entry(SoupCookie* copy);
        ~Entry() { soup_cookie_free(cookie); }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        SoupCookie* cookie; // owned; do not change: others share it
        CookieKey key;
        gint64 expires; // real time in µs; G_MAXINT64 for a session cookie
        // Of name, domain, path, value, expiry (to the second, as the stores
        // keep it) and flags: what tells a changed cookie from the same one.
        std::size_t fingerprint;
        // The cookie as an object of the page's cookie list (CookieList),
        // "" when the list leaves it out: a dump of the whole store only
        // joins these.
        std::string listed;

        bool expiredAt(gint64 now) const { return expires <= now; }
    };
    using Cookie = std::shared_ptr<const Entry>;
    using Cookies = std::vector<Cookie>;

    // The index of `jar`: made on the first call from a walk over the jar,
    // then kept by the jar itself (it goes with the jar).
    static CookieIndex& of(SoupCookieJar* jar);

    // Every cookie, by domain.
    Cookies all() const;
    // Those whose stored domain text ends with `suffix`.
    Cookies withDomainSuffix(std::string_view suffix) const;
    // Those whose domain CookieRule::match()es `host`.
    Cookies forHost(std::string_view host) const;
    // Those named `name`.
    Cookies named(std::string_view name) const;
    std::size_t size() const { return byKey_.size(); }

    static std::size_t fingerprint(SoupCookie* cookie);
    // The same from a cookie's fields; `expires` in seconds since 1970, or
    // nothing for a session cookie.
    static std::size_t fingerprint(std::string_view name, std::string_view domain,
                                   std::string_view path, std::string_view value,
                                   std::optional<gint64> expires, bool secure, bool httpOnly,
                                   int sameSite);

  private:
    explicit CookieIndex(SoupCookieJar* jar);
    void changed(SoupCookie* old, SoupCookie* now);
    void insert(SoupCookie* cookie);
    void erase(SoupCookie* cookie);

    using NamePath = std::pair<std::string, std::string>;
    // Keyed by the domain text written backwards, so that a suffix of the
    // domain is a prefix of the key.
    std::map<std::string, std::map<NamePath, Cookie>, std::less<>> byDomain_;
    // Name first: the cookies of one name are one range.
    std::map<CookieKey, Cookie> byKey_;
    SignalConnection changed_;
};

} // namespace korvel
