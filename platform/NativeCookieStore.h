#pragma once

#include "platform/GObjectPtr.h"

#include <libsoup/soup.h>

#include <mutex>
#include <string>

namespace korvel {

// The native cookie store: a SoupCookieJarDB (SQLite) that accepts every
// cookie. Cookies with an expiry survive a restart, session cookies do not.
//
// Threads: libsoup 3.2's SoupCookieJar guards its table with its own mutex,
// and SoupCookieJarDB writes to SQLite from the "changed" class handler,
// which runs inside that mutex. Reads, however, sort the cookies they found
// after unlocking, and the sort looks up the jar's creation-order table that
// concurrent additions rewrite; soup_cookie_jar_get_cookies() even formats
// cookies it did not copy. So every call into a jar, on any thread, goes
// under lock(); the relay does so for its own cookie handling. Handlers of
// the jar's "changed" signal run under both locks and must not call back
// into the jar.
class NativeCookieStore {
  public:
    // Opens (or creates) the database at `sqlitePath`, making its folder.
    explicit NativeCookieStore(const std::string& sqlitePath);

    SoupCookieJar* jar() const { return jar_.get(); }

    // The process's store; the first call, at startup, decides the path and
    // later calls return the same store. It lives until the process ends.
    static NativeCookieStore& initShared(const std::string& sqlitePath);

    // Hold while calling into any cookie jar.
    [[nodiscard]] static std::unique_lock<std::mutex> lock();

  private:
    GObjectPtr<SoupCookieJar> jar_;
};

} // namespace korvel
