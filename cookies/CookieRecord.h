#pragma once

#include <string>
#include <string_view>

namespace korvel {

// A cookie as plain values, for the rules and reads that need no cookie
// store.
struct CookieRecord {
    std::string name;
    std::string value;
    std::string domain; // as stored: a domain cookie keeps its leading "."
    std::string path;
    bool secure = false;
    bool httpOnly = false;

    bool operator==(const CookieRecord&) const = default;
};

// The same cookie seen in place, for scans that should not copy texts.
struct CookieView {
    std::string_view name;
    std::string_view value;
    std::string_view domain;
    std::string_view path;
    bool secure = false;
};

} // namespace korvel
