#pragma once

#include "cookies/CookieRecord.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// A snapshot of the web views' cookie store, which can only be read
// asynchronously, so that synchronous commands can answer at once. refresh()
// starts a fetch; the reads answer from the last completed one and never
// wait.
class WebCookieCache {
  public:
    using Cookies = std::vector<CookieRecord>;
    // The store's list, or nothing when the fetch failed (the snapshot then
    // stays as it was).
    using Deliver = std::function<void(std::optional<Cookies>)>;
    // Starts listing every cookie of the store and hands the list to the
    // callback later; false when the store is gone (nothing will come).
    using Fetch = std::function<bool(Deliver)>;

    WebCookieCache();
    static WebCookieCache& shared();

    // Connects the store, then refreshes.
    void setStore(Fetch fetch);
    // Starts a fetch unless one is in flight or there is no store.
    void refresh();
    // The store says it changed: refresh, or refresh again once the fetch
    // in flight is done, so the snapshot is rarely stale.
    void storeChanged();
    // While held, changes of the store only mark the snapshot stale: a copy
    // of many cookies into the store would otherwise have the whole store
    // listed again after each of them, keeping WebKit's network process from
    // the pages' own requests. The last release() refreshes once if anything
    // changed meanwhile. Holds nest.
    void hold();
    void release();

    std::string value(std::string_view url, std::string_view name) const;
    std::string values(std::string_view url, std::string_view prefix) const;
    std::string header(std::string_view url) const;
    Cookies snapshot() const;

  private:
    struct State;
    std::shared_ptr<const Cookies> current() const;
    static void start(const std::shared_ptr<State>& state, bool evenIfFetching);

    std::shared_ptr<State> state_;
};

} // namespace korvel
