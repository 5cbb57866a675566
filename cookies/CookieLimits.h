#pragma once

#include "cookies/CookieDatabase.h"
#include "cookies/CookieKey.h"
#include "platform/SignalConnection.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace korvel {

// How many cookies a jar holds: at most perDomain (180) for one registrable
// domain (a site and its subdomains; an address or a single-label host
// counts on its own) and total (3,000) in all, as browsers keep them. Past either,
// the least recently used cookies go: used is set, sent by the relay or read
// by the page; a cookie read from the file counts as used when it was last
// written. A server that sets cookies without end thus never grows the
// jar, its walks or the Cookie header it is sent.
//
// The jar's "changed" signal keeps the order; the signal runs inside the
// jar's own lock, where nothing may call back into the jar, so the cookies
// over the caps go in enforce(), which whoever adds cookies calls after.
// Every call goes under NativeCookieStore::lock(). A jar without limits
// (no keep()) is left alone by all of them.
struct CookieCaps {
    std::size_t perDomain = 180;
    std::size_t total = 3000;
};

class CookieLimits {
  public:
    // Keeps `jar` within `caps` from now on (its cookies so far count as
    // used now); the limits go with the jar.
    static void keep(SoupCookieJar* jar, CookieCaps caps = {});
    // The caps of `jar`; none (as large as can be) for a jar without limits.
    static CookieCaps caps(SoupCookieJar* jar);
    // Takes away the least recently used cookies past the caps; gives how
    // many went.
    static std::size_t enforce(SoupCookieJar* jar);
    // Notes that `cookies` (copies, as soup_cookie_jar_get_cookie_list
    // gives them) were used now.
    static void used(SoupCookieJar* jar, GSList* cookies);
    static void used(SoupCookieJar* jar, const CookieKey& key);
    // Notes that the jar's cookie `key` was last used at `at` (real time in
    // µs), even when that is earlier than its use so far.
    static void usedAt(SoupCookieJar* jar, const CookieKey& key, std::int64_t at);

    // What a domain counts under: its registrable domain, or the host
    // itself where it has none (an address, "localhost").
    static std::string group(std::string_view domain);

  private:
    CookieLimits(SoupCookieJar* jar, CookieCaps caps);
    static CookieLimits* of(SoupCookieJar* jar);
    void changed(SoupCookie* old, SoupCookie* now);
    void insert(SoupCookie* cookie, std::int64_t at);
    void erase(const CookieKey& key);
    void touch(const CookieKey& key, std::int64_t at);
    std::int64_t stamp();

    using Use = std::pair<std::int64_t, CookieKey>; // oldest first
    struct Item {
        SoupCookiePtr cookie; // a copy: what the jar's delete needs to find it
        std::string group;
        std::int64_t used = 0;
    };
    std::map<CookieKey, Item> items_;
    std::set<Use> order_;
    std::map<std::string, std::set<Use>, std::less<>> groups_;
    const CookieCaps caps_;
    std::set<std::string> over_; // groups past caps_.perDomain
    std::int64_t last_ = 0;
    SignalConnection changed_;
};

} // namespace korvel
