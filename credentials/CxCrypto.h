#pragma once

#include "cookies/CookieJar.h"
#include "cookies/WebCookieCache.h"

#include <span>
#include <string>
#include <string_view>

namespace korvel {

// The learning platform's sign-in across the two cookie stores: its
// password cipher, dumping and restoring the native store as a cookie list,
// the login check, and copying the platform's cookies from the web views'
// store into the native one.
class CxCrypto {
  public:
    // AES-128-CBC with PKCS#7 padding, the key also the IV, in standard
    // base64; "" for an empty text or a key that is not 16 bytes.
    static std::string aesB64(std::string_view text, std::string_view key);

    // The whole native store as a cookie list; "[]" when nothing is usable.
    static std::string dumpCookies(const CookieJar& jar);
    // Puts a cookie list into the native store as session cookies; gives
    // how many went in. `domain` stands in for a missing domain.
    static int loadCookies(const CookieJar& jar, std::string_view json, std::string_view domain);
    // Whether the native store holds a login cookie ("UID" or "_uid").
    static bool hasLogin(const CookieJar& jar);
    // Refreshes the web cookie cache, then copies the platform's cookies of
    // its current snapshot into the native store, first deleting native
    // copies on the platform's domain that carry another value.
    static int syncFromWeb(const CookieJar& jar, WebCookieCache& web, std::string_view domain,
                           std::span<const std::string_view> hosts);
};

} // namespace korvel
