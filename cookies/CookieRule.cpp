/*
 * Decides by text alone whether a cookie's domain and path fit a request and whether its name and
 * value may be stored, and splits a URL into host and path through GLib.
 */
#include "cookies/CookieRule.h"

#include "platform/GObjectPtr.h"

#include <algorithm>

namespace korvel {
namespace {

std::string_view withoutDot(std::string_view text) {
    if (!text.empty() && text.front() == '.')
        text.remove_prefix(1);
    return text;
}

bool isControl(char c) {
    // Without the cast, UTF-8 bytes above 0x7f would be negative where char is signed, and count
    // as controls.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

} // namespace

bool CookieRule::match(std::string_view domain, std::string_view host) {
    domain = withoutDot(domain);
    host = withoutDot(host);
    if (domain.empty())
        return false;
    if (host == domain)
        return true;
    // The character before the suffix must be a dot: in "a.example.com" index 13 - 11 - 1 = 1 is
    // one, while in "notexample.com" index 2 is "t".
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

bool CookieRule::pathApplies(std::string_view cookiePath, std::string_view urlPath) {
    return cookiePath.empty() || cookiePath == "/" || urlPath.starts_with(cookiePath);
}

std::optional<CookieRule::Url> CookieRule::parse(std::string_view url) {
    if (url.find('\0') != std::string_view::npos)
        return std::nullopt;
    constexpr auto flags =
        static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED_PATH |
                               G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT);
    GUriPtr uri(g_uri_parse(std::string(url).c_str(), flags, nullptr));
    if (!uri)
        return std::nullopt;
    const char* host = g_uri_get_host(uri.get());
    const char* path = g_uri_get_path(uri.get());
    return Url{host ? host : "", path ? path : ""};
}

bool CookieRule::isSafeName(std::string_view name) {
    // "=" would end the name early in a cookie header; a value may contain it.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return isControl(c) || c == ';' || c == '='; });
}

bool CookieRule::isSafeValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return isControl(c) || c == ';'; });
}

} // namespace korvel
