#include "cookies/WebCookieCopy.h"

#include "cookies/CookieRule.h"
#include "cookies/NativeCookieStore.h"
#include "cookies/WebCookieCache.h"
#include "platform/Background.h"
#include "platform/GObjectPtr.h"
#include "platform/Post.h"
#include "platform/WebSession.h"

#include <sqlite3.h>

#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace korvel {
namespace {

// Background copies in flight at once: enough to keep the network process
// busy, few enough that a page's request waits behind at most these.
constexpr std::size_t kInFlight = 4;
// The background copy starts when the page has loaded, or after this long.
constexpr unsigned kBackgroundAfterMs = 3000;

using Learnt = std::vector<std::pair<CookieKey, std::size_t>>;

// The page waiting for its host's cookies.
struct Waiter {
    std::size_t pending = 0;
    std::function<void()> ready;
};

void release(const std::shared_ptr<Waiter>& waiter) {
    if (--waiter->pending == 0 && waiter->ready)
        postToMain(std::move(waiter->ready));
}

std::string column(sqlite3_stmt* statement, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return text ? text : "";
}

// The cookies that the web views' store keeps in its file, as fingerprints.
// The network process reads the file at its start and writes every change
// into it at once, so the file is what the store holds, less its session
// cookies (those are copied again). Nothing when it cannot be read.
Learnt readStoreFile(const std::string& path) {
    Learnt out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* statement = nullptr;
    const bool withSameSite =
        sqlite3_prepare_v2(db,
                           "SELECT name, value, host, path, expiry, isSecure, isHttpOnly, sameSite "
                           "FROM moz_cookies",
                           -1, &statement, nullptr) == SQLITE_OK;
    if (!withSameSite) // a file from before the column
        sqlite3_prepare_v2(db,
                           "SELECT name, value, host, path, expiry, isSecure, isHttpOnly "
                           "FROM moz_cookies",
                           -1, &statement, nullptr);
    const gint64 now = g_get_real_time() / G_USEC_PER_SEC;
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        const gint64 expiry = sqlite3_column_int64(statement, 4);
        if (expiry <= now)
            continue;
        auto name = column(statement, 0);
        auto value = column(statement, 1);
        auto host = column(statement, 2);
        auto path = column(statement, 3);
        const auto print = CookieIndex::fingerprint(
            name, host, path, value, expiry, sqlite3_column_int(statement, 5) != 0,
            sqlite3_column_int(statement, 6) != 0,
            withSameSite ? sqlite3_column_int(statement, 7) : SOUP_SAME_SITE_POLICY_LAX);
        out.emplace_back(CookieKey{std::move(name), std::move(host), std::move(path)}, print);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

} // namespace

struct WebCookieCopy::State : std::enable_shared_from_this<State> {
    struct Sending {
        std::size_t fingerprint = 0;
        std::vector<std::shared_ptr<Waiter>> waiters;
    };
    struct Done {
        std::weak_ptr<State> state;
        CookieKey key;
        std::size_t fingerprint = 0;
        bool background = false;
    };
    struct Request {
        GObjectPtr<SoupCookieJar> jar; // held: the store may be replaced while the file is read
        std::string url;
        std::function<void()> ready;
    };

    GObjectPtr<WebKitCookieManager> manager;
    std::string file;
    // What the web views' store holds of each cookie, as far as this copy
    // knows: what it copied, or found in the store's file at its first use.
    std::map<CookieKey, std::size_t> copied;
    std::map<CookieKey, Sending> sending;
    std::deque<CookieIndex::Cookie> later;
    std::vector<Request> waitingToLearn;
    std::size_t backgroundInFlight = 0;
    bool learnt = false;
    bool learning = false;
    bool held = false;            // a page is loading: the background waits
    bool holdsSnapshot = false;   // the web cookie snapshot waits for the copy
    std::uint64_t generation = 0; // forget() ends what earlier ones started
    std::uint64_t holds = 0;
    std::size_t copies = 0;

    // Whether the web views' store has, or is getting, this very cookie.
    bool upToDate(const CookieKey& key, std::size_t print) const {
        if (const auto found = sending.find(key); found != sending.end())
            return found->second.fingerprint == print;
        const auto found = copied.find(key);
        return found != copied.end() && found->second == print;
    }

    void send(SoupCookie* cookie, const CookieKey& key, std::size_t print, bool background,
              const std::shared_ptr<Waiter>& waiter) {
        if (!holdsSnapshot) {
            holdsSnapshot = true;
            WebCookieCache::shared().hold();
        }
        auto& entry = sending[key];
        entry.fingerprint = print; // an older copy of the key still waits for this one
        if (waiter) {
            ++waiter->pending;
            entry.waiters.push_back(waiter);
        }
        ++copies;
        if (background)
            ++backgroundInFlight;
        webkit_cookie_manager_add_cookie(manager.get(), cookie, nullptr, &State::finished,
                                         new Done{weak_from_this(), key, print, background});
    }

    static void finished(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        const bool ok =
            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        if (auto state = done->state.lock())
            state->landed(*done, ok);
    }

    void landed(const Done& done, bool ok) {
        if (done.background && backgroundInFlight > 0)
            --backgroundInFlight;
        const auto found = sending.find(done.key);
        if (found != sending.end() && found->second.fingerprint == done.fingerprint) {
            auto waiters = std::move(found->second.waiters);
            sending.erase(found);
            // A failed copy leaves the web views' store unknown: tried again
            // on the next open.
            if (ok)
                copied[done.key] = done.fingerprint;
            else
                copied.erase(done.key);
            for (const auto& waiter : waiters)
                release(waiter);
        }
        pump();
        if (sending.empty() && later.empty() && holdsSnapshot) {
            // One listing of the store for the whole copy, after it: one
            // between the page's cookies and the rest would hold up its load.
            holdsSnapshot = false;
            WebCookieCache::shared().release();
        }
    }

    // Sends from the background queue while few copies are in flight.
    void pump() {
        if (held)
            return;
        const gint64 now = g_get_real_time();
        while (backgroundInFlight < kInFlight && !later.empty()) {
            const auto cookie = std::move(later.front());
            later.pop_front();
            if (!cookie->expiredAt(now) && !upToDate(cookie->key, cookie->fingerprint))
                send(cookie->cookie, cookie->key, cookie->fingerprint, true, nullptr);
        }
    }

    // Holds the background copy while a page loads, at most a while.
    void hold() {
        held = true;
        const auto token = ++holds;
        postDelayed(kBackgroundAfterMs, [weak = weak_from_this(), token] {
            if (auto state = weak.lock(); state && state->holds == token)
                state->resume();
        });
    }

    void resume() {
        held = false;
        pump();
    }

    void learn() {
        if (learning)
            return;
        learning = true;
        runInBackground([weak = weak_from_this(), path = file, token = generation] {
            auto found = std::make_shared<Learnt>(readStoreFile(path));
            postToMain([weak, found, token] {
                if (auto state = weak.lock(); state && state->generation == token)
                    state->took(std::move(*found));
            });
        });
    }

    void took(Learnt found) {
        for (auto& [key, print] : found)
            if (!sending.contains(key))
                copied.try_emplace(std::move(key), print);
        learning = false;
        learnt = true;
        auto requests = std::move(waitingToLearn);
        for (auto& request : requests)
            copy(request.jar.get(), request.url, std::move(request.ready));
    }

    void copy(SoupCookieJar* jar, const std::string& url, std::function<void()> ready) {
        CookieIndex::Cookies cookies;
        if (jar) {
            const auto guard = NativeCookieStore::lock();
            cookies = CookieIndex::of(jar).all();
        }
        if (!cookies.empty() && !learnt) {
            // Once per process: what the web views' store holds already.
            waitingToLearn.push_back({GObjectPtr<SoupCookieJar>::ref(jar), url, std::move(ready)});
            learn();
            return;
        }
        const auto parsed = CookieRule::parse(url);
        const std::string host = parsed ? parsed->host : "";
        auto waiter = std::make_shared<Waiter>();
        waiter->pending = 1; // this call's own, let go below
        std::deque<CookieIndex::Cookie> rest;
        const gint64 now = g_get_real_time();
        for (auto& cookie : cookies) {
            if (cookie->expiredAt(now) || upToDate(cookie->key, cookie->fingerprint)) {
                // Those on their way already: the page waits for its own.
                const auto found = sending.find(cookie->key);
                if (found != sending.end() && CookieRule::match(cookie->key.domain, host)) {
                    ++waiter->pending;
                    found->second.waiters.push_back(waiter);
                }
                continue;
            }
            if (CookieRule::match(cookie->key.domain, host))
                send(cookie->cookie, cookie->key, cookie->fingerprint, false, waiter);
            else
                rest.push_back(std::move(cookie));
        }
        // The newest look at the store replaces what an earlier open left.
        later = std::move(rest);
        if (!later.empty())
            hold();
        if (--waiter->pending == 0)
            ready();
        else
            waiter->ready = std::move(ready);
    }
};

WebCookieCopy::WebCookieCopy(WebKitCookieManager* manager, std::string storeFile)
    : state_(std::make_shared<State>()) {
    state_->manager = GObjectPtr<WebKitCookieManager>::ref(manager);
    state_->file = std::move(storeFile);
}

WebCookieCopy::~WebCookieCopy() = default;

WebCookieCopy& WebCookieCopy::shared() {
    static auto* const copy = new WebCookieCopy(
        webkit_network_session_get_cookie_manager(WebSession::shared()), WebSession::cookieFile());
    return *copy;
}

void WebCookieCopy::copy(SoupCookieJar* jar, const std::string& url, std::function<void()> ready) {
    state_->copy(jar, url, std::move(ready));
}

void WebCookieCopy::prepare() {
    if (!state_->learnt)
        state_->learn();
}

void WebCookieCopy::pageLoaded() {
    state_->resume();
}

std::size_t WebCookieCopy::copies() const {
    return state_->copies;
}

bool WebCookieCopy::idle() const {
    return state_->sending.empty() && state_->later.empty() && !state_->learning;
}

void WebCookieCopy::forget() {
    auto& s = *state_;
    s.copied.clear();
    s.later.clear();
    s.learnt = false;
    s.learning = false;
    ++s.generation;
    if (!s.waitingToLearn.empty())
        s.learn();
}

} // namespace korvel
