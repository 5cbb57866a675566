#pragma once

#include "platform/CookieDatabase.h"
#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"

#include <libsoup/soup.h>

#include <mutex>
#include <string>

namespace korvel {

// The native cookie store: a SoupCookieJar that accepts every cookie, kept
// in a file (CookieDatabase). Cookies with an expiry survive a restart,
// session cookies do not.
//
// Threads: libsoup 3.2's SoupCookieJar guards its table with its own mutex,
// but its readers sort the cookies they found after unlocking, and the sort
// looks up the jar's creation-order table that concurrent additions
// rewrite; soup_cookie_jar_get_cookies() even formats cookies it did not
// copy. So every call into a jar, on any thread, goes under lock(); the
// relay does so for its own cookie handling. The file is written from the
// jar's "changed" signal, inside both locks: handlers of that signal must
// not call back into the jar.
class NativeCookieStore {
  public:
    // Opens (or creates) the file at `sqlitePath`, making its folder.
    explicit NativeCookieStore(const std::string& sqlitePath);
    ~NativeCookieStore();
    NativeCookieStore(const NativeCookieStore&) = delete;
    NativeCookieStore& operator=(const NativeCookieStore&) = delete;

    SoupCookieJar* jar() const { return jar_.get(); }

    // The process's store; the first call, at startup, decides the path and
    // later calls return the same store. It lives until the process ends.
    static NativeCookieStore& initShared(const std::string& sqlitePath);
    // The store initShared() made, or null before it.
    static NativeCookieStore* shared();

    // Hold while calling into any cookie jar.
    [[nodiscard]] static std::unique_lock<std::mutex> lock();

  private:
    CookieDatabase database_;
    GObjectPtr<SoupCookieJar> jar_;
    SignalConnection changed_;
};

} // namespace korvel
