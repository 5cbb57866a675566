/*
 * Decides whether a clear took a cookie away: one written at or after the clear's time stays,
 * otherwise kind and text decide.
 */
#include "cookies/CookieClear.h"

#include "cookies/CookieRule.h"

namespace korvel {

bool CookieClear::covers(std::string_view domain, std::int64_t written) const {
    if (written >= time)
        return false;
    switch (kind) {
    case Kind::All:
        return true;
    case Kind::Host:
        return CookieRule::match(domain, text);
    case Kind::DomainSuffix:
        return domain.ends_with(text);
    }
    return false;
}

} // namespace korvel
