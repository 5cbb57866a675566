#pragma once

#include <string>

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

} // namespace korvel
