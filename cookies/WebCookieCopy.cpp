#include "cookies/WebCookieCopy.h"

#include "cookies/CookieRule.h"
#include "cookies/NativeCookieStore.h"
#include "cookies/WebCookieCache.h"
#include "platform/Background.h"
#include "platform/GObjectPtr.h"
#include "platform/Post.h"
#include "shellkit/WebSession.h"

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

// A list the web views' store gave, which the caller owns.
using WebCookieList = std::unique_ptr<GList, GListDeleter<soup_cookie_free>>;

// The live cookies of a listing of the web views' store, as fingerprints.
Learnt fingerprints(GList* cookies) {
    Learnt out;
    const gint64 now = g_get_real_time() / G_USEC_PER_SEC;
    for (GList* item = cookies; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        GDateTime* expires = soup_cookie_get_expires(cookie);
        if (expires && g_date_time_to_unix(expires) <= now)
            continue;
        out.emplace_back(CookieKey::of(cookie), CookieIndex::fingerprint(cookie));
    }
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
    struct Listing {
        std::weak_ptr<State> state;
        std::uint64_t generation = 0;
    };
    struct Request {
        GObjectPtr<SoupCookieJar> jar; // held: the store may be replaced while the web one answers
        std::string url;
        std::function<void()> ready;
    };

    GObjectPtr<WebKitCookieManager> manager;
    // What the web views' store holds of each cookie, as far as this copy
    // knows: what it copied, or what the store listed at its first use.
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

    // Asks the store itself rather than reading the file its network
    // process keeps: that file's layout is the engine's own, and reading it
    // would hold a lock the network process writes under.
    void learn() {
        if (learning)
            return;
        learning = true;
        webkit_cookie_manager_get_all_cookies(manager.get(), nullptr, &State::listed,
                                              new Listing{weak_from_this(), generation});
    }

    // A failed listing learns nothing: every cookie is copied again, which
    // costs time but leaves the store right.
    static void listed(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Listing> listing(static_cast<Listing*>(data));
        auto list = std::make_shared<WebCookieList>(webkit_cookie_manager_get_all_cookies_finish(
            WEBKIT_COOKIE_MANAGER(source), result, nullptr));
        // Thousands of cookies are a few milliseconds of hashing: not on the
        // main thread.
        runInBackground([weak = std::move(listing->state), token = listing->generation, list] {
            auto found = std::make_shared<Learnt>(fingerprints(list->get()));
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

WebCookieCopy::WebCookieCopy(WebKitCookieManager* manager) : state_(std::make_shared<State>()) {
    state_->manager = GObjectPtr<WebKitCookieManager>::ref(manager);
}

WebCookieCopy::~WebCookieCopy() = default;

WebCookieCopy& WebCookieCopy::shared() {
    static auto* const copy =
        new WebCookieCopy(webkit_network_session_get_cookie_manager(WebSession::shared()));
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
