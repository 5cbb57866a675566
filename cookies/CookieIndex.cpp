/*
 * Keeps two maps over copies of a jar's cookies, one ordered by reversed domain text and one by
 * name, and answers lookups from them. The first of() for a jar fills both from a walk; after that
 * the jar's "changed" signal runs through changed() to erase() and insert(), which must alter both
 * maps together. Lookups hand out shared pointers, so an erased entry lives on while a caller
 * holds it.
 */
#include "cookies/CookieIndex.h"

#include "cookies/CookieList.h"
#include "cookies/CookieRule.h"
#include "platform/Signal.h"

namespace korvel {
namespace {

std::string backwards(std::string_view text) {
    return {text.rbegin(), text.rend()};
}

void dropIndex(gpointer index) {
    delete static_cast<CookieIndex*>(index);
}

GQuark indexQuark() {
    static const GQuark quark = g_quark_from_static_string("korvel-cookie-index");
    return quark;
}

} // namespace

CookieIndex::Entry::Entry(SoupCookie* copy)
    : cookie(copy), key(CookieKey::of(copy)), fingerprint(CookieIndex::fingerprint(copy)) {
    GDateTime* at = soup_cookie_get_expires(cookie);
    // A session cookie gets the largest number, so expiredAt() does not hold for it at any real
    // clock time.
    expires = at ? g_date_time_to_unix(at) * G_USEC_PER_SEC + g_date_time_get_microsecond(at)
                 : G_MAXINT64;
    const char* path = soup_cookie_get_path(cookie);
    listed = CookieList::Writer::object(
        {soup_cookie_get_name(cookie), soup_cookie_get_value(cookie),
         soup_cookie_get_domain(cookie), path ? path : "", soup_cookie_get_secure(cookie) != 0});
}

CookieIndex& CookieIndex::of(SoupCookieJar* jar) {
    if (auto* index = static_cast<CookieIndex*>(g_object_get_qdata(G_OBJECT(jar), indexQuark())))
        return *index;
    auto* index = new CookieIndex(jar);
    // The jar now owns the index and has dropIndex() delete it when the jar is finalised, so the
    // returned reference must not outlive the jar.
    g_object_set_qdata_full(G_OBJECT(jar), indexQuark(), index, dropIndex);
    return *index;
}

CookieIndex::CookieIndex(SoupCookieJar* jar) {
    changed_ = connectSignal<&CookieIndex::changed>(jar, "changed", this);
    const SoupCookieList cookies(soup_cookie_jar_all_cookies(jar));
    for (GSList* item = cookies.get(); item; item = item->next)
        insert(static_cast<SoupCookie*>(item->data));
}

void CookieIndex::changed(SoupCookie* old, SoupCookie* now) {
    // An added cookie comes as `now` alone, a deleted one as `old` alone, a replaced one as both.
    // The erase goes first: when both share a key, the other order would remove the entry just
    // inserted.
    if (old)
        erase(old);
    if (now)
        insert(now);
}

void CookieIndex::insert(SoupCookie* cookie) {
    auto copy = std::make_shared<const Entry>(soup_cookie_copy(cookie));
    // The entry is const, so its key is copied out, read for the domain map and only then moved
    // into byKey_.
    auto key = copy->key;
    byDomain_[backwards(key.domain)][{key.name, key.path}] = copy;
    byKey_[std::move(key)] = std::move(copy);
}

void CookieIndex::erase(SoupCookie* cookie) {
    const auto key = CookieKey::of(cookie);
    byKey_.erase(key);
    const auto domain = byDomain_.find(backwards(key.domain));
    if (domain == byDomain_.end())
        return;
    domain->second.erase({key.name, key.path});
    if (domain->second.empty())
        byDomain_.erase(domain);
}

CookieIndex::Cookies CookieIndex::all() const {
    Cookies out;
    out.reserve(byKey_.size());
    for (const auto& [domain, cookies] : byDomain_)
        for (const auto& [key, cookie] : cookies)
            out.push_back(cookie);
    return out;
}

CookieIndex::Cookies CookieIndex::withDomainSuffix(std::string_view suffix) const {
    Cookies out;
    const auto prefix = backwards(suffix);
    // Keys with one prefix sit together, starting at lower_bound. "example.com" becomes
    // "moc.elpmaxe", which also begins the keys of ".example.com" and "notexample.com"; an empty
    // suffix takes every cookie.
    for (auto it = byDomain_.lower_bound(prefix);
         it != byDomain_.end() && std::string_view(it->first).starts_with(prefix); ++it)
        for (const auto& [key, cookie] : it->second)
            out.push_back(cookie);
    return out;
}

CookieIndex::Cookies CookieIndex::forHost(std::string_view host) const {
    Cookies out;
    const auto asked = host;
    if (host.starts_with('.'))
        host.remove_prefix(1);
    // The domains that match are the host and its parents at each ".",
    // with and without a leading ".".
    for (std::size_t at = 0; at <= host.size();) {
        const auto domain = host.substr(at);
        for (const auto& stored : {std::string(domain), "." + std::string(domain)}) {
            const auto found = byDomain_.find(backwards(stored));
            if (found == byDomain_.end())
                continue;
            for (const auto& [key, cookie] : found->second)
                if (CookieRule::match(stored, asked))
                    out.push_back(cookie);
        }
        const auto dot = host.find('.', at);
        if (dot == std::string_view::npos)
            break;
        at = dot + 1;
    }
    return out;
}

CookieIndex::Cookies CookieIndex::named(std::string_view name) const {
    Cookies out;
    const std::string wanted(name);
    // An empty domain and path sort before all others, so this lands on the first key of the name.
    for (auto it = byKey_.lower_bound(CookieKey{wanted, {}, {}});
         it != byKey_.end() && it->first.name == wanted; ++it)
        out.push_back(it->second);
    return out;
}

std::size_t CookieIndex::fingerprint(SoupCookie* cookie) {
    const auto text = [](const char* value) { return std::string_view(value ? value : ""); };
    GDateTime* expires = soup_cookie_get_expires(cookie);
    return fingerprint(text(soup_cookie_get_name(cookie)), text(soup_cookie_get_domain(cookie)),
                       text(soup_cookie_get_path(cookie)), text(soup_cookie_get_value(cookie)),
                       expires ? std::optional(g_date_time_to_unix(expires)) : std::nullopt,
                       soup_cookie_get_secure(cookie), soup_cookie_get_http_only(cookie),
                       soup_cookie_get_same_site_policy(cookie));
}

std::size_t CookieIndex::fingerprint(std::string_view name, std::string_view domain,
                                     std::string_view path, std::string_view value,
                                     std::optional<gint64> expires, bool secure, bool httpOnly,
                                     int sameSite) {
    std::string text;
    text.reserve(name.size() + domain.size() + path.size() + value.size() + 32);
    // The NUL after each text keeps the borders apart: "ab", "c" and "a", "bc" would otherwise
    // join to the same bytes.
    for (const auto field : {name, domain, path, value}) {
        text += field;
        text += '\0';
    }
    text += expires ? std::to_string(*expires) : "session";
    text += secure ? 'S' : '-';
    text += httpOnly ? 'H' : '-';
    text += std::to_string(sameSite);
    // std::hash promises equal results only within one run of the program, so compare these
    // numbers only inside one process.
    return std::hash<std::string>{}(text);
}

} // namespace korvel
