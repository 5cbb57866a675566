/*
 * Copies a cookie's name, domain and path into a comparable key, turning null texts into empty
 * ones.
 */
#include "cookies/CookieKey.h"

namespace korvel {
namespace {

const char* text(const char* s) {
    return s ? s : "";
}

} // namespace

CookieKey CookieKey::of(SoupCookie* cookie) {
    return {text(soup_cookie_get_name(cookie)), text(soup_cookie_get_domain(cookie)),
            text(soup_cookie_get_path(cookie))};
}

} // namespace korvel
