#pragma once

#include <libsoup/soup.h>

#include <compare>
#include <string>

namespace korvel {

// What the jar and the file both key a cookie by.
struct CookieKey {
    std::string name;
    std::string domain;
    std::string path;
    auto operator<=>(const CookieKey&) const = default;

    static CookieKey of(SoupCookie* cookie);
};

} // namespace korvel
