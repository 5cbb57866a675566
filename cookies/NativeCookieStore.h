#pragma once

#include "cookies/CookieWriter.h"
#include "platform/GObjectPtr.h"

#include <libsoup/soup.h>

#include <chrono>
#include <mutex>
#include <string>

namespace korvel {

// The native cookie store: a SoupCookieJar that accepts every cookie, kept
// in a file (CookieWriter). Cookies with an expiry survive a restart,
// session cookies do not. The jar answers from memory; the file follows on
// the writer's thread, so a change is in the jar at once and on disk within
// about a tenth of a second, or later when the file cannot take it then.
// Whoever must know when a change is on disk asks whenWritten().
//
// Threads: libsoup 3.2's SoupCookieJar guards its table with its own mutex,
// but its readers sort the cookies they found after unlocking, and the sort
// looks up the jar's creation-order table that concurrent additions
// rewrite; soup_cookie_jar_get_cookies() even formats cookies it did not
// copy. So every call into a jar, on any thread, goes under lock(); the
// relay does so for its own cookie handling. The jar's "changed" handlers
// run inside both locks and must not call back into the jar.
class NativeCookieStore {
  public:
    // Reads the file at `sqlitePath` (made, with its folder, if missing)
    // into the jar, waiting at most timing.startWait. Call without holding
    // lock().
    // The jar holds at most `caps` cookies (CookieLimits).
    explicit NativeCookieStore(const std::string& sqlitePath, CookieFileTiming timing = {},
                               CookieCaps caps = {});
    // Writes what is still pending first, waiting at most timing.quitWait.
    ~NativeCookieStore() = default;
    NativeCookieStore(const NativeCookieStore&) = delete;
    NativeCookieStore& operator=(const NativeCookieStore&) = delete;

    SoupCookieJar* jar() const { return jar_.get(); }

    // Tries to write every change so far at once, waiting at most `limit`;
    // whether the file holds them all.
    bool flush(std::chrono::milliseconds limit) { return writer_.flush(limit); }
    // See CookieWriter::whenWritten.
    bool whenWritten(CookieWriter::Written done) { return writer_.whenWritten(std::move(done)); }
    // Cookies whose change waits to be written.
    std::size_t pendingWrites() const { return writer_.pending(); }

    // The process's store; the first call, at startup, decides the path and
    // later calls return the same store. It lives until the process ends,
    // and its pending changes are written when the process exits.
    static NativeCookieStore& initShared(const std::string& sqlitePath);
    // The store initShared() made, or null before it.
    static NativeCookieStore* shared();

    // Hold while calling into any cookie jar.
    [[nodiscard]] static std::unique_lock<std::mutex> lock();

  private:
    GObjectPtr<SoupCookieJar> jar_;
    CookieWriter writer_; // after the jar: it goes first
};

} // namespace korvel
