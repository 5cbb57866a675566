/*
 * Keeps an in-memory list of cookies so that lookups by URL are answered without asking the store.
 * A fetch function given to setStore() supplies the list; start() runs one fetch at a time, and
 * its callback swaps in the result. Changes reported during a fetch or a hold are folded into one
 * later fetch. Readers take the current list by pointer and filter it with CookieRule, so they may
 * see cookies from before a fetch still under way.
 */
#include "cookies/WebCookieCache.h"

#include "cookies/CookieRule.h"

namespace korvel {

// Shared with the fetches in flight, which hold it weakly.
struct WebCookieCache::State {
    mutable std::mutex lock; // guards everything below
    // Replaced whole by each fetch, so that a read copies a pointer rather
    // than the list and scans it without the lock.
    std::shared_ptr<const Cookies> cookies = std::make_shared<const Cookies>();
    Fetch store;
    bool refreshing = false;
    bool stale = false;
    int holds = 0;
    bool changedWhileHeld = false;
};

WebCookieCache::WebCookieCache() : state_(std::make_shared<State>()) {}

WebCookieCache& WebCookieCache::shared() {
    static auto* const cache = new WebCookieCache(); // lives until the process ends
    return *cache;
}

void WebCookieCache::setStore(Fetch fetch) {
    {
        // Released before refresh(), because start() takes this same non-recursive mutex.
        const std::lock_guard guard(state_->lock);
        state_->store = std::move(fetch);
    }
    refresh();
}

void WebCookieCache::refresh() {
    start(state_, false);
}

void WebCookieCache::storeChanged() {
    {
        const std::lock_guard guard(state_->lock);
        if (state_->holds > 0) {
            state_->changedWhileHeld = true;
            return;
        }
    }
    start(state_, true);
}

void WebCookieCache::hold() {
    const std::lock_guard guard(state_->lock);
    ++state_->holds;
}

void WebCookieCache::release() {
    {
        const std::lock_guard guard(state_->lock);
        // A release without a hold is ignored, so the count never goes below zero. With two holds
        // and a change between, the first release leaves 1 and returns; the second reaches 0 and
        // starts a single fetch.
        if (state_->holds == 0 || --state_->holds > 0 || !state_->changedWhileHeld)
            return;
        state_->changedWhileHeld = false;
    }
    start(state_, true);
}

void WebCookieCache::start(const std::shared_ptr<State>& state, bool evenIfFetching) {
    Fetch store;
    {
        const std::lock_guard guard(state->lock);
        if (!state->store)
            return;
        if (state->refreshing) {
            // A request is dropped, not queued; only a change of the store
            // earns one more fetch after the one in flight.
            state->stale = state->stale || evenIfFetching;
            return;
        }
        state->refreshing = true;
        state->stale = false;
        // Copied so that the call below runs without the lock: a store that delivers before
        // returning would otherwise deadlock in the callback.
        store = state->store;
    }
    std::weak_ptr<State> weak = state;
    auto deliver = [weak](std::optional<Cookies> cookies) {
        auto state = weak.lock();
        if (!state)
            return;
        bool again = false;
        {
            const std::lock_guard guard(state->lock);
            // A fetch that delivers nothing leaves the previous list in place.
            if (cookies)
                state->cookies = std::make_shared<const Cookies>(std::move(*cookies));
            state->refreshing = false;
            // Read under the same lock that clears refreshing, so a change arriving now either is
            // seen here or starts its own fetch.
            again = state->stale;
        }
        if (again)
            start(state, false);
    };
    if (!store(std::move(deliver))) {
        const std::lock_guard guard(state->lock);
        // Without this reset, each later start() would stop at the refreshing check.
        state->refreshing = false;
    }
}

std::shared_ptr<const WebCookieCache::Cookies> WebCookieCache::current() const {
    const std::lock_guard guard(state_->lock);
    return state_->cookies;
}

WebCookieCache::Cookies WebCookieCache::snapshot() const {
    return *current();
}

namespace {

bool applies(const CookieRecord& cookie, const CookieRule::Url& url) {
    return CookieRule::match(cookie.domain, url.host) &&
           CookieRule::pathApplies(cookie.path, url.path);
}

} // namespace

// The first match in list order wins; an empty result means either no match or an empty value.
std::string WebCookieCache::value(std::string_view url, std::string_view name) const {
    const auto parsed = CookieRule::parse(url);
    if (!parsed || name.empty())
        return {};
    const auto cookies = current();
    for (const auto& cookie : *cookies)
        if (cookie.name == name && applies(cookie, *parsed))
            return cookie.value;
    return {};
}

std::string WebCookieCache::values(std::string_view url, std::string_view prefix) const {
    const auto parsed = CookieRule::parse(url);
    if (!parsed)
        return {};
    const auto cookies = current();
    std::string out;
    bool first = true;
    for (const auto& cookie : *cookies) {
        if (!cookie.name.starts_with(prefix) || !applies(cookie, *parsed))
            continue;
        // A flag rather than out.empty(), since the first value may itself be empty: "" and "a"
        // give "\na".
        if (!first)
            out += '\n';
        out += cookie.value;
        first = false;
    }
    return out;
}

std::string WebCookieCache::header(std::string_view url) const {
    const auto parsed = CookieRule::parse(url);
    if (!parsed)
        return {};
    const auto cookies = current();
    std::string out;
    for (const auto& cookie : *cookies) {
        if (!applies(cookie, *parsed))
            continue;
        // Testing out is enough here, as each cookie adds at least "=".
        if (!out.empty())
            out += "; ";
        out += cookie.name;
        out += '=';
        out += cookie.value;
    }
    return out;
}

} // namespace korvel
