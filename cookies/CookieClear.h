#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// A clear the page asked of the native store, kept as a rule: which
// cookies it took away and when. The store's file may not hold the clear
// yet (it may not even have been read), so its rows are measured against
// the rule instead of against the jar, which no longer has them.
struct CookieClear {
    enum class Kind {
        All,
        Host,         // the host's own cookies and its parent domains' (CookieRule::match)
        DomainSuffix, // every cookie whose stored domain text ends with the text
    };
    Kind kind = Kind::All;
    std::string text;
    // Real time in µs; a stored cookie last written before it is covered.
    std::int64_t time = 0;

    // Whether a cookie of `domain` last written at `written` was cleared.
    bool covers(std::string_view domain, std::int64_t written) const;
    // The same rule, whenever made: a later one replaces an earlier one.
    bool sameRule(const CookieClear& other) const {
        return kind == other.kind && text == other.text;
    }
};

} // namespace korvel
