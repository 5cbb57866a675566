#include "cookies/CookieLimits.h"

#include "platform/GObjectPtr.h"
#include "platform/Signal.h"

#include <algorithm>
#include <cstdint>

namespace korvel {
namespace {

GQuark limitsQuark() {
    static const GQuark quark = g_quark_from_static_string("korvel-cookie-limits");
    return quark;
}

} // namespace

CookieLimits::CookieLimits(SoupCookieJar* jar, CookieCaps caps) : caps_(caps) {
    changed_ = connectSignal<&CookieLimits::changed>(jar, "changed", this);
    const SoupCookieList cookies(soup_cookie_jar_all_cookies(jar));
    for (GSList* item = cookies.get(); item; item = item->next)
        insert(static_cast<SoupCookie*>(item->data), stamp());
}

void CookieLimits::keep(SoupCookieJar* jar, CookieCaps caps) {
    if (!jar || of(jar))
        return;
    g_object_set_qdata_full(G_OBJECT(jar), limitsQuark(), new CookieLimits(jar, caps),
                            [](gpointer limits) { delete static_cast<CookieLimits*>(limits); });
}

CookieLimits* CookieLimits::of(SoupCookieJar* jar) {
    return jar ? static_cast<CookieLimits*>(g_object_get_qdata(G_OBJECT(jar), limitsQuark()))
               : nullptr;
}

CookieCaps CookieLimits::caps(SoupCookieJar* jar) {
    const auto* limits = of(jar);
    return limits ? limits->caps_ : CookieCaps{SIZE_MAX, SIZE_MAX};
}

std::string CookieLimits::group(std::string_view domain) {
    while (domain.starts_with('.'))
        domain.remove_prefix(1);
    const std::string host(domain);
    // Null for an address, a single label or a public suffix itself.
    const char* base = soup_tld_get_base_domain(host.c_str(), nullptr);
    return base ? std::string(base) : host;
}

// A time later than any given before, so that uses keep their order even
// within one microsecond.
std::int64_t CookieLimits::stamp() {
    last_ = std::max(g_get_real_time(), last_ + 1);
    return last_;
}

void CookieLimits::changed(SoupCookie* old, SoupCookie* now) {
    if (old)
        erase(CookieKey::of(old));
    if (now)
        insert(now, stamp());
}

void CookieLimits::insert(SoupCookie* cookie, std::int64_t at) {
    auto key = CookieKey::of(cookie);
    erase(key);
    Item item{SoupCookiePtr(soup_cookie_copy(cookie)), group(key.domain), at};
    order_.emplace(at, key);
    auto& members = groups_[item.group];
    members.emplace(at, key);
    if (members.size() > caps_.perDomain)
        over_.insert(item.group);
    items_.emplace(std::move(key), std::move(item));
}

void CookieLimits::erase(const CookieKey& key) {
    const auto found = items_.find(key);
    if (found == items_.end())
        return;
    const Use use{found->second.used, key};
    order_.erase(use);
    if (const auto members = groups_.find(found->second.group); members != groups_.end()) {
        members->second.erase(use);
        if (members->second.empty())
            groups_.erase(members);
    }
    items_.erase(found);
}

void CookieLimits::touch(const CookieKey& key, std::int64_t at) {
    const auto found = items_.find(key);
    if (found == items_.end() || found->second.used == at)
        return;
    const Use before{found->second.used, key};
    auto& members = groups_[found->second.group];
    order_.erase(before);
    members.erase(before);
    found->second.used = at;
    order_.emplace(at, key);
    members.emplace(at, key);
}

void CookieLimits::used(SoupCookieJar* jar, GSList* cookies) {
    auto* limits = of(jar);
    if (!limits)
        return;
    for (GSList* item = cookies; item; item = item->next)
        limits->touch(CookieKey::of(static_cast<SoupCookie*>(item->data)), limits->stamp());
}

void CookieLimits::used(SoupCookieJar* jar, const CookieKey& key) {
    if (auto* limits = of(jar))
        limits->touch(key, limits->stamp());
}

void CookieLimits::usedAt(SoupCookieJar* jar, const CookieKey& key, std::int64_t at) {
    if (auto* limits = of(jar))
        limits->touch(key, at);
}

std::size_t CookieLimits::enforce(SoupCookieJar* jar) {
    auto* limits = of(jar);
    if (!limits)
        return 0;
    std::size_t gone = 0;
    // The jar's delete tells "changed", which takes the item away; one it
    // does not find is taken away here, so every round ends one item.
    const auto evict = [&](CookieKey key) { // a copy: the delete ends the one it names
        const auto found = limits->items_.find(key);
        const SoupCookiePtr victim(soup_cookie_copy(found->second.cookie.get()));
        soup_cookie_jar_delete_cookie(jar, victim.get());
        limits->erase(key);
        ++gone;
    };
    for (const auto& name : std::exchange(limits->over_, {})) {
        for (auto members = limits->groups_.find(name);
             members != limits->groups_.end() && members->second.size() > limits->caps_.perDomain;
             members = limits->groups_.find(name))
            evict(members->second.begin()->second);
    }
    while (limits->order_.size() > limits->caps_.total)
        evict(limits->order_.begin()->second);
    return gone;
}

} // namespace korvel
