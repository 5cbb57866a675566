#pragma once

#include "cookies/CookieIndex.h"
#include "cookies/CookieRecord.h"
#include "cookies/CookieRule.h"

#include <libsoup/soup.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The page's operations on the native cookie store. Every call into the
// jar holds the store's process-wide lock, as the relay's network thread
// uses the same jar at the same time. With no jar, reads find nothing and
// writes fail.
class CookieJar {
  public:
    explicit CookieJar(SoupCookieJar* jar) : jar_(jar) {}
    // The process's native store as it is now (none before start-up made it).
    static CookieJar native();

    // The value of the first cookie named `name` that the store would send
    // to `url`, or "".
    std::string cookie(std::string_view url, std::string_view name) const;
    // A Secure session cookie: "ok" or "fail".
    std::string putCookie(std::string_view url, std::string_view name, std::string_view value,
                          std::string_view domain, std::string_view path) const;
    // A cookie for the URL's host alone, not Secure, for 30 days: "ok" or "fail".
    std::string putWebCookie(std::string_view url, std::string_view name,
                             std::string_view value) const;
    bool clearAll() const;
    // The host's own cookies and those of its parent domains.
    bool clear(std::string_view host) const;
    // Every cookie whose stored domain text ends with the suffix.
    int clearCount(std::string_view domainSuffix) const;

    static bool match(std::string_view domain, std::string_view host) {
        return CookieRule::match(domain, host);
    }

    // Every cookie, by domain.
    std::vector<CookieRecord> all() const;
    // How many cookies the store holds (expired ones too, until a walk
    // drops them).
    std::size_t size() const;
    // Calls `visit` for every cookie, by domain, without copying them and
    // without holding the store's lock meanwhile; gives how many there were.
    std::size_t visit(const std::function<void(const CookieIndex::Entry&)>& visit) const;
    // The cookies named `name`.
    std::vector<CookieRecord> named(std::string_view name) const;
    // Adds a session cookie; false when it cannot be made.
    bool add(const CookieRecord& cookie) const;
    // Deletes the cookies for which `doomed` holds; gives how many.
    int removeIf(const std::function<bool(const CookieView&)>& doomed) const;

    static constexpr int kWebCookieSeconds = 2'592'000; // 30 days

  private:
    bool store(SoupCookie* cookie) const;

    SoupCookieJar* jar_;
};

} // namespace korvel
