#include "cookies/CookieWriter.h"

#include "cookies/CookieClearFile.h"
#include "cookies/CookieLimits.h"
#include "cookies/NativeCookieStore.h"
#include "platform/GObjectPtr.h"
#include "platform/Signal.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <pthread.h>

namespace korvel {
namespace {

// Beyond this many cookies waiting, the queue is dropped and the jar is
// written whole instead, so memory stays bounded however long the file
// refuses writes.
constexpr std::size_t kMaxPending = 20'000;
// Different clears kept for a file that takes no writes; beyond this the
// oldest is forgotten. The page clears a handful of hosts at most.
constexpr std::size_t kMaxClears = 10'000;

// Where a jar kept in a file finds its writer.
constexpr const char* kWriterKey = "korvel-cookie-writer";

// Set while the writer adds the file's own cookies to the jar: those
// changes are already in the file.
thread_local bool merging = false;

bool persistent(SoupCookie* cookie) {
    return cookie && soup_cookie_get_expires(cookie);
}

} // namespace

CookieWriter::CookieWriter(std::string path, SoupCookieJar* jar, CookieFileTiming timing)
    : timing_(timing), jar_(jar), path_(std::move(path)),
      clearsPath_(CookieClearFile::pathFor(path_)),
      database_(path_, [this] { return !stopping_ && Clock::now() < lockDeadline_; }),
      backoff_(timing.firstRetry) {
    changed_ = connectSignal<&CookieWriter::changed>(jar_, "changed", this);
    g_object_set_data(G_OBJECT(jar_), kWriterKey, this);
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, timing_.startWait, [this] { return started_; });
}

CookieWriter::~CookieWriter() {
    {
        // A thread inside changed() holds this lock: once it is ours, no
        // handler runs any more.
        const auto guard = NativeCookieStore::lock();
        changed_.disconnect();
        g_object_set_data(G_OBJECT(jar_), kWriterKey, nullptr);
    }
    finish();
}

void CookieWriter::cleared(SoupCookieJar* jar, CookieClear::Kind kind, std::string_view text) {
    if (auto* writer =
            jar ? static_cast<CookieWriter*>(g_object_get_data(G_OBJECT(jar), kWriterKey))
                : nullptr)
        writer->remember(kind, text);
}

// With the queue's lock held: a time later than any given before, so that
// a clear and a batch taken in the same microsecond still have an order.
std::int64_t CookieWriter::stamp() {
    lastStamp_ = std::max(g_get_real_time(), lastStamp_ + 1);
    return lastStamp_;
}

void CookieWriter::remember(CookieClear::Kind kind, std::string_view text) {
    const std::lock_guard lock(mutex_);
    const bool idle = pending_.empty() && !resync_ && clears_.empty();
    CookieClear clear{kind, std::string(text), stamp()};
    // A later clear covers all that an earlier one of the same rule did, and
    // a clear of everything all earlier ones.
    std::erase_if(clears_, [&](const CookieClear& earlier) {
        return kind == CookieClear::Kind::All || earlier.sameRule(clear);
    });
    if (clears_.size() >= kMaxClears)
        clears_.erase(clears_.begin());
    clears_.push_back(std::move(clear));
    clearsMade_ = ++queued_;
    if (idle)
        batchAt_ = Clock::now() + timing_.batch;
    wake_.notify_all(); // the clears file is written at once
}

void CookieWriter::changed(SoupCookie* old, SoupCookie* now) {
    if (merging)
        return;
    // Only cookies with an expiry have rows; session cookies cost nothing.
    const bool hadRow = persistent(old);
    if (!hadRow && !persistent(now))
        return;
    SoupCookiePtr copy(persistent(now) ? soup_cookie_copy(now) : nullptr);
    const std::lock_guard lock(mutex_);
    const bool idle = pending_.empty() && !resync_ && clears_.empty();
    if (hadRow && (!now || CookieKey::of(old) != CookieKey::of(now)))
        pending_[CookieKey::of(old)] = nullptr;
    if (now)
        pending_[CookieKey::of(now)] = std::move(copy); // a session cookie: the row goes
    if (pending_.size() > kMaxPending) {
        pending_.clear();
        resync_ = true;
    }
    ++queued_;
    if (idle) {
        batchAt_ = Clock::now() + timing_.batch;
        wake_.notify_all();
    }
}

std::size_t CookieWriter::pending() const {
    const std::lock_guard lock(mutex_);
    return pending_.size();
}

bool CookieWriter::settled() const {
    return loaded_ && pending_.empty() && !resync_ && clears_.empty() && !inFlight_;
}

bool CookieWriter::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (stopping_ || settled())
        return settled();
    // The attempt under way, if any, and one more made at once.
    const auto target = attempts_ + (inFlight_ ? 2 : 1);
    hurryUntil_ = std::max(hurryUntil_, target);
    wake_.notify_all();
    wake_.wait_for(lock, limit, [&] { return settled() || attempts_ >= target; });
    return settled();
}

bool CookieWriter::whenWritten(Written done) {
    std::unique_lock lock(mutex_);
    if (stopping_ || settled())
        return true;
    // A clear is kept by the clears file when the cookie file takes nothing.
    const bool clearToKeep = clearsMade_ > clearsKept_;
    if (!clearToKeep && (!loaded_ || writeFailing_))
        return true;
    waiters_.emplace_back(queued_, std::move(done));
    // The attempt under way may not hold the latest change: one more then.
    hurryUntil_ = std::max(hurryUntil_, attempts_ + (inFlight_ ? 2 : 1));
    wake_.notify_all();
    return false;
}

// With the queue's lock held: takes the waiters whose changes were all in
// an attempt that covered changes up to `upTo`.
std::vector<CookieWriter::Written> CookieWriter::waitersUpTo(std::uint64_t upTo) {
    std::vector<Written> due;
    std::erase_if(waiters_, [&](auto& waiter) {
        if (waiter.first > upTo)
            return false;
        due.push_back(std::move(waiter.second));
        return true;
    });
    return due;
}

void CookieWriter::finish() {
    if (!thread_.joinable())
        return;
    flush(timing_.quitWait);
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::string said;
    std::vector<Written> unanswered;
    {
        std::unique_lock lock(mutex_);
        // A clear made while the thread was busy elsewhere.
        if (clearsMade_ > clearsKept_)
            keepClears(lock);
        unanswered = waitersUpTo(queued_);
        const bool kept = !clears_.empty() && !clearsFailing_;
        // A row's deletion that a kept clear covers is not lost either.
        auto lost = static_cast<std::size_t>(std::ranges::count_if(pending_, [&](const auto& row) {
            return row.second || !kept || std::ranges::none_of(clears_, [&](const auto& clear) {
                       return clear.covers(row.first.domain, 0);
                   });
        }));
        if (!kept)
            lost += clears_.size();
        if (resync_)
            said = "could not be written before quitting; the cookies changed since it last was "
                   "are lost";
        else if (lost > 0)
            said = "could not be written before quitting; " + std::to_string(lost) +
                   " cookie changes are lost";
        else if (kept)
            said = "could not be written before quitting";
        if (kept)
            said += "; its clears are kept in " + clearsPath_ + " for the next start";
    }
    for (auto& done : unanswered)
        done(false);
    if (!said.empty())
        say(said);
}

void CookieWriter::say(const std::string& what) const {
    std::fprintf(stderr, "korvel: cookie file %s %s\n", path_.c_str(), what.c_str());
}

void CookieWriter::run() {
    pthread_setname_np(pthread_self(), "cookie-file");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Before anything waits for the cookie file. Not before the first
        // reading, which takes in the clears kept by an earlier run.
        if (started_ && clearsMade_ > clearsKept_) {
            keepClears(lock);
            continue;
        }
        const auto now = Clock::now();
        const bool hurry = attempts_ < hurryUntil_;
        if (!loaded_) {
            if (started_ && !hurry && now < retryAt_) {
                wake_.wait_until(lock, retryAt_);
                continue;
            }
            const bool first = !started_;
            inFlight_ = true;
            lock.unlock();
            const bool loaded = load(first);
            lock.lock();
            // The start waits for the reading alone, never for the writes.
            started_ = true;
            wake_.notify_all();
            if (loaded) {
                lock.unlock();
                // Made ready for writes now, so that a file that cannot take
                // them is said at start rather than at the first change.
                openForWriting();
                lock.lock();
            }
            inFlight_ = false;
            ++attempts_;
            wake_.notify_all();
            continue;
        }
        if (pending_.empty() && !resync_ && clears_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = writeFailing_ ? retryAt_ : batchAt_;
        if (!hurry && now < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        writeBatch(lock);
    }
    lock.unlock();
    // Here rather than in the destructor: closing may checkpoint the journal.
    database_.close();
}

bool CookieWriter::load(bool first) {
    // The first reading, which the start may be waiting for, never waits
    // for another program's lock.
    lockDeadline_ = Clock::now() + (first ? std::chrono::milliseconds(0) : timing_.lockWait);
    const GCharPtr folder(g_path_get_dirname(path_.c_str()));
    g_mkdir_with_parents(folder.get(), 0700);
    if (first)
        readKeptClears();

    std::vector<StoredCookie> stored;
    auto outcome = database_.open(&stored);
    if (outcome.status == CookieDatabase::Status::Corrupt) {
        std::string error;
        const auto aside = CookieDatabase::moveAside(path_, error);
        if (aside.empty()) {
            outcome = {CookieDatabase::Status::Failed,
                       outcome.reason + ", and it cannot be moved aside: " + error};
        } else {
            say("is not a readable database (" + outcome.reason + "); moved it aside as " + aside +
                " and started a new one");
            stored.clear();
            outcome = database_.open(&stored);
        }
    }
    if (outcome.status == CookieDatabase::Status::Failed) {
        // A read-only file or folder: the cookies can still be read, and are.
        std::vector<StoredCookie> read;
        if (database_.readOnly(read).ok()) {
            stored = std::move(read);
            outcome = {};
        }
    }
    if (!outcome.ok()) {
        if (!loadFailing_) {
            loadFailing_ = true;
            if (outcome.status == CookieDatabase::Status::Locked)
                say("is locked by another program; starting without its cookies, which are "
                    "added once it can be read");
            else
                say("cannot be read (" + outcome.reason +
                    "); starting without its cookies and leaving it as it is");
        }
        database_.close();
        const std::lock_guard lock(mutex_);
        retryLater();
        return false;
    }
    const auto count = stored.size();
    const auto added = merge(std::move(stored));
    if (loadFailing_) {
        loadFailing_ = false;
        backoff_ = timing_.firstRetry;
        say("can be read now; " + std::to_string(added) + " of its " + std::to_string(count) +
            " cookies are added, the jar's newer state of the others kept");
    }
    return true;
}

std::size_t CookieWriter::merge(std::vector<StoredCookie> stored) {
    // Within the caps before the jar sees them, so that a file that once
    // took a flood neither slows the start nor fills the jar: the most
    // recently written rows of each domain are the ones read.
    const auto kept = withinLimits(stored, CookieLimits::caps(jar_));
    const auto guard = NativeCookieStore::lock();
    std::map<CookieKey, bool> inJar; // whether the jar's cookie has an expiry
    const SoupCookieList all(soup_cookie_jar_all_cookies(jar_));
    for (GSList* item = all.get(); item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        inJar[CookieKey::of(cookie)] = persistent(cookie);
    }
    std::vector<std::pair<SoupCookiePtr, std::int64_t>> added;
    {
        const std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            auto& [cookie, written] = stored[i];
            auto key = CookieKey::of(cookie.get());
            // Cleared since it was written: the next write takes the row away.
            // A copy: clang before 16 lets no lambda capture a structured binding.
            const auto at = written;
            if (std::ranges::any_of(clears_, [&](const CookieClear& clear) {
                    return clear.covers(key.domain, at);
                }))
                continue;
            known_.insert(key);
            // Changed since the start: the jar's state is the newer one.
            if (pending_.contains(key))
                continue;
            if (const auto found = inJar.find(key); found != inJar.end()) {
                if (!found->second) // now a session cookie: the row goes
                    pending_.emplace(std::move(key), nullptr);
                continue;
            }
            if (!kept[i]) { // past the caps: the row goes
                pending_.emplace(std::move(key), nullptr);
                continue;
            }
            added.emplace_back(std::move(cookie), written);
        }
        if (pending_.size() > kMaxPending) {
            pending_.clear();
            resync_ = true;
        }
        if (!pending_.empty() || resync_ || !clears_.empty())
            batchAt_ = Clock::now();
        loaded_ = true;
    }
    merging = true;
    for (auto& [cookie, written] : added) {
        const auto key = CookieKey::of(cookie.get());
        soup_cookie_jar_add_cookie(jar_, cookie.release()); // takes the cookie
        // Older than anything used in this run.
        CookieLimits::usedAt(jar_, key, written);
    }
    merging = false;
    // Beside the jar's own cookies; what goes now leaves the file too.
    CookieLimits::enforce(jar_);
    return added.size();
}

// Which of `stored` (oldest row first) are within the caps, counting each
// domain's most recently written rows first.
std::vector<bool> CookieWriter::withinLimits(const std::vector<StoredCookie>& stored,
                                             CookieCaps caps) {
    std::vector<std::size_t> newestFirst(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        newestFirst[i] = stored.size() - 1 - i;
    std::ranges::stable_sort(newestFirst, [&](std::size_t a, std::size_t b) {
        return stored[a].written > stored[b].written;
    });
    std::vector<bool> kept(stored.size(), false);
    std::map<std::string, std::size_t, std::less<>> perGroup;
    std::size_t total = 0;
    for (const auto i : newestFirst) {
        if (total == caps.total)
            break;
        auto& count = perGroup[CookieLimits::group(soup_cookie_get_domain(stored[i].cookie.get()))];
        if (count == caps.perDomain)
            continue;
        ++count;
        ++total;
        kept[i] = true;
    }
    return kept;
}

// The clears an earlier run could not write into the cookie file: older
// than any of this run, they join the rules before a row is read.
void CookieWriter::readKeptClears() {
    auto kept = CookieClearFile::read(clearsPath_);
    const std::lock_guard lock(mutex_);
    clearsOnDisk_ = g_file_test(clearsPath_.c_str(), G_FILE_TEST_EXISTS);
    if (kept.empty())
        return;
    for (const auto& clear : kept)
        lastStamp_ = std::max(lastStamp_, clear.time);
    // Those this run has made again since are the later ones.
    std::erase_if(kept, [&](const CookieClear& clear) {
        return std::ranges::any_of(clears_, [&](const CookieClear& made) {
            return made.kind == CookieClear::Kind::All || made.sameRule(clear);
        });
    });
    clears_.insert(clears_.begin(), std::make_move_iterator(kept.begin()),
                   std::make_move_iterator(kept.end()));
    if (clears_.size() > kMaxClears)
        clears_.erase(clears_.begin(), clears_.end() - kMaxClears);
}

// With the queue's lock held, which it lets go of while writing: puts the
// clears not yet in the cookie file into the clears file.
void CookieWriter::keepClears(std::unique_lock<std::mutex>& lock) {
    const auto upTo = clearsMade_;
    const auto clears = clears_;
    lock.unlock();
    std::string error;
    const bool kept = CookieClearFile::write(clearsPath_, clears, error);
    lock.lock();
    clearsKept_ = std::max(clearsKept_, upTo);
    clearsOnDisk_ = clearsOnDisk_ || kept;
    std::string said;
    if (!kept && !clearsFailing_)
        said = "cannot keep its clears in " + clearsPath_ + " (" + error +
               "); they last as long as this run";
    else if (kept && clearsFailing_)
        said = "keeps its clears in " + clearsPath_ + " again";
    clearsFailing_ = !kept;
    // Those the cookie file is not taking now waited for this alone.
    auto due = !loaded_ || writeFailing_ ? waitersUpTo(upTo) : std::vector<Written>();
    wake_.notify_all();
    lock.unlock();
    for (auto& done : due)
        done(kept);
    if (!said.empty())
        say(said);
    lock.lock();
}

void CookieWriter::openForWriting() {
    lockDeadline_ = Clock::now() + timing_.lockWait;
    auto outcome = database_.isOpen() ? CookieDatabase::Result{} : database_.open(nullptr);
    if (outcome.ok())
        outcome = database_.prepare();
    if (outcome.ok() || outcome.status == CookieDatabase::Status::Corrupt)
        return; // a damaged file is met again by the first write
    std::unique_lock lock(mutex_);
    const auto said = failed(outcome);
    lock.unlock();
    if (!said.empty())
        say(said);
}

void CookieWriter::writeBatch(std::unique_lock<std::mutex>& lock) {
    CookieRows batch;
    const bool whole = resync_;
    std::uint64_t upTo = queued_;
    std::vector<CookieClear> clears;
    std::int64_t at = 0;
    if (whole) {
        // The jar's lock comes first: let go of the queue's to take it.
        lock.unlock();
        {
            const auto guard = NativeCookieStore::lock();
            const SoupCookieList all(soup_cookie_jar_all_cookies(jar_));
            const std::lock_guard again(mutex_);
            pending_.clear();
            resync_ = false;
            upTo = queued_;
            clears = clears_;
            at = stamp();
            inFlight_ = true; // not settled while the queue is empty meanwhile
            for (GSList* item = all.get(); item; item = item->next) {
                auto* cookie = static_cast<SoupCookie*>(item->data);
                if (persistent(cookie))
                    batch[CookieKey::of(cookie)] = SoupCookiePtr(soup_cookie_copy(cookie));
            }
        }
        lock.lock();
    } else {
        batch.swap(pending_);
        clears = clears_;
        at = stamp();
    }
    inFlight_ = true;
    lock.unlock();

    // The whole store replaces only the rows this process read or wrote:
    // another run on the same file keeps the cookies this one never saw.
    if (whole)
        for (const auto& key : known_)
            batch.try_emplace(key, nullptr);
    lockDeadline_ = Clock::now() + timing_.lockWait;
    auto outcome = database_.isOpen() ? CookieDatabase::Result{} : database_.open(nullptr);
    if (outcome.ok())
        outcome = database_.write(batch, clears, at);
    if (outcome.ok()) {
        for (const auto& [key, cookie] : batch) {
            if (cookie)
                known_.insert(key);
            else
                known_.erase(key);
        }
    }
    std::string aside;
    if (outcome.status == CookieDatabase::Status::Corrupt) {
        // Damaged while in use: put it aside and write the jar whole anew.
        database_.close();
        std::string error;
        aside = CookieDatabase::moveAside(path_, error);
        if (aside.empty()) {
            outcome.reason += ", and it cannot be moved aside: " + error;
        } else {
            known_.clear(); // a new file: nothing of it read or written yet
            say("is not a readable database (" + outcome.reason + "); moved it aside as " + aside +
                " and started a new one");
        }
    }

    lock.lock();
    inFlight_ = false;
    ++attempts_;
    std::string said;
    bool reopen = false;
    if (outcome.ok()) {
        // Those applied; a clear made meanwhile is later than the batch.
        std::erase_if(clears_, [at](const CookieClear& clear) { return clear.time < at; });
        // The cookie file holds every clear now: the clears file goes,
        // under the lock (a single unlink, after a clear only) so that
        // whoever sees the writer settled finds it gone. One made
        // meanwhile is kept again by the next turn.
        if (clears_.empty() && clearsOnDisk_) {
            CookieClearFile::remove(clearsPath_);
            clearsOnDisk_ = false;
        }
        if (writeFailing_) {
            writeFailing_ = false;
            backoff_ = timing_.firstRetry;
            said = "is written again";
        }
    } else if (!aside.empty()) {
        resync_ = true;
        retryAt_ = batchAt_ = Clock::now();
    } else {
        // Put back under what came meanwhile, which is newer.
        if (whole)
            resync_ = true;
        else
            for (auto& [key, cookie] : batch)
                pending_.try_emplace(key, std::move(cookie));
        if (pending_.size() > kMaxPending) {
            pending_.clear();
            resync_ = true;
        }
        said = failed(outcome);
        // Opened afresh next time: it may be writable by then.
        reopen = outcome.status != CookieDatabase::Status::Locked;
    }
    // A file moved aside is written anew at once: its waiters wait for that.
    auto due = aside.empty() ? waitersUpTo(upTo) : std::vector<Written>();
    wake_.notify_all();
    // Neither the disk nor stderr is waited for under the queue's lock.
    lock.unlock();
    for (auto& done : due)
        done(outcome.ok());
    if (reopen)
        database_.close();
    if (!said.empty())
        say(said);
    lock.lock();
}

// With the queue's lock held; gives what to say, if anything.
std::string CookieWriter::failed(const CookieDatabase::Result& outcome) {
    std::string said;
    if (!writeFailing_) {
        writeFailing_ = true;
        if (outcome.status == CookieDatabase::Status::Locked)
            said = "is locked by another program; cookie changes are kept in memory and written "
                   "once it is free";
        else
            said = "cannot be written (" + outcome.reason +
                   "); cookie changes are kept in memory and written once it can be";
    }
    retryLater();
    return said;
}

// With the queue's lock held.
void CookieWriter::retryLater() {
    retryAt_ = Clock::now() + backoff_;
    backoff_ = std::min(backoff_ * 2, timing_.lastRetry);
}

} // namespace korvel
