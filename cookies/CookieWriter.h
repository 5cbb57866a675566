#pragma once

#include "cookies/CookieDatabase.h"
#include "cookies/CookieLimits.h"
#include "platform/SignalConnection.h"

#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace korvel {

// The waits of the cookie file; tests shorten them.
struct CookieFileTiming {
    // Changes that come within this time share one transaction.
    std::chrono::milliseconds batch{100};
    // How long one attempt waits for another program's lock on the file.
    std::chrono::milliseconds lockWait{1000};
    // After a failed attempt the next comes after firstRetry, each later one
    // after twice as long as the one before, at most lastRetry.
    std::chrono::milliseconds firstRetry{250};
    std::chrono::milliseconds lastRetry{30'000};
    // How long the start waits for the file's cookies. Their first reading
    // never waits for a lock, so this only matters on a very slow disk.
    std::chrono::milliseconds startWait{1000};
    // How long going away waits for changes not yet written.
    std::chrono::milliseconds quitWait{1500};
};

// Keeps a jar's cookies with an expiry in their file (CookieDatabase), on a
// thread of its own. The jar's "changed" handler only copies the change into
// a queue, where the latest state of each cookie replaces earlier ones; the
// thread writes the queue in batches, one transaction each. Nothing else
// ever waits for the file: a file that is locked, read-only or full is said
// once on stderr and tried again later, the changes kept in memory.
//
// At start the thread reads the file into the jar while the caller waits at
// most startWait; a file locked by another program is not waited for: its
// cookies are added to the jar when it can be read, except where the jar
// has changed that cookie meanwhile, or a clear made since has taken it
// away. A file that is not a database is moved aside
// (`cookies.sqlite.corrupt-N`) and a new one started; a file that could not
// be read is never written.
//
// A clear is kept as a rule (CookieClear) until a write has applied it to
// the file: the jar's own deletions cannot reach rows the jar never read,
// and a queue that overflowed no longer holds them. The rules are also
// kept in a file of their own (CookieClearFile), written first, so that
// they outlive a quit or a kill while the cookie file takes no writes, and
// read before the cookie file at the next start. A clear's whenWritten()
// waits for that file when the cookie file is not being written.
class CookieWriter {
  public:
    // Call without holding NativeCookieStore::lock(): the reading takes it.
    CookieWriter(std::string path, SoupCookieJar* jar, CookieFileTiming timing = {});
    // Disconnects from the jar and finishes.
    ~CookieWriter();
    CookieWriter(const CookieWriter&) = delete;
    CookieWriter& operator=(const CookieWriter&) = delete;

    // Tries to write every change so far at once, waiting at most `limit`;
    // whether the file now holds them all. One attempt only: a file that
    // cannot be written answers false without waiting out the limit.
    bool flush(std::chrono::milliseconds limit);
    // Flushes (waiting at most quitWait) and ends the thread; says on stderr
    // what could not be written. Changes after this stay in memory.
    void finish();
    // Cookies whose change waits in the queue (not those being written).
    std::size_t pending() const;
    // Once the file holds every change so far, or an attempt to write them
    // failed, `done` runs on the writer's thread with whether they were
    // written. Returns true instead, without `done`, when there is nothing
    // to wait for: every change is written, or the file is not being
    // written now (not read yet, failing, or closed). Hurries the write.
    using Written = std::function<void(bool written)>;
    bool whenWritten(Written done);

    // Notes that the page cleared the cookies the rule names from `jar`,
    // when that jar is kept in a file: rows of the file the clear covers
    // are never read back into the jar, and go with the next write. Call
    // under NativeCookieStore::lock(), before the jar's cookies go.
    static void cleared(SoupCookieJar* jar, CookieClear::Kind kind, std::string_view text);

  private:
    using Clock = std::chrono::steady_clock;

    void changed(SoupCookie* old, SoupCookie* now);
    void run();
    bool load(bool first);
    std::size_t merge(std::vector<StoredCookie> stored); // gives how many were added
    static std::vector<bool> withinLimits(const std::vector<StoredCookie>& stored, CookieCaps caps);
    void remember(CookieClear::Kind kind, std::string_view text);
    std::int64_t stamp();
    void openForWriting();
    void writeBatch(std::unique_lock<std::mutex>& lock);
    void keepClears(std::unique_lock<std::mutex>& lock);
    void readKeptClears();
    std::string failed(const CookieDatabase::Result& outcome);
    void retryLater();
    std::vector<Written> waitersUpTo(std::uint64_t upTo);
    bool settled() const;
    void say(const std::string& what) const;

    const CookieFileTiming timing_;
    SoupCookieJar* const jar_;
    const std::string path_;
    const std::string clearsPath_; // CookieClearFile

    // The writer thread's own.
    CookieDatabase database_;
    Clock::time_point lockDeadline_;
    std::chrono::milliseconds backoff_;
    bool loadFailing_ = false;
    bool writeFailing_ = false;
    std::set<CookieKey> known_; // the rows the file has from this process's view

    mutable std::mutex mutex_; // after NativeCookieStore::lock() when both are held
    std::condition_variable wake_;
    CookieRows pending_;
    bool resync_ = false;             // the queue overflowed: write the jar whole
    std::vector<CookieClear> clears_; // not yet applied to the file
    std::uint64_t clearsMade_ = 0;    // `queued_` at the latest clear
    std::uint64_t clearsKept_ = 0;    // … at the latest clear the clears file holds
    bool clearsOnDisk_ = false;       // a clears file is there
    bool clearsFailing_ = false;      // the clears file could not be written
    std::int64_t lastStamp_ = 0;      // of clears and batches: each later than the last
    bool loaded_ = false;             // the file's cookies are in the jar, or it was new
    bool started_ = false;
    bool inFlight_ = false;
    std::uint64_t attempts_ = 0;
    std::uint64_t queued_ = 0; // changes queued so far
    std::vector<std::pair<std::uint64_t, Written>> waiters_;
    std::uint64_t hurryUntil_ = 0; // attempts to make without waiting
    Clock::time_point batchAt_;
    Clock::time_point retryAt_;
    std::atomic<bool> stopping_{false};

    SignalConnection changed_;
    std::thread thread_;
};

} // namespace korvel
