// The cookie list the page hands to cxLoadCookies: the JSON text, then the
// default domain after a 0xFF byte. Whatever the page writes, every cookie
// read has a name, a value and an absolute path, and writing the list and
// reading it again gives the same cookies.

#include "FuzzSupport.h"
#include "cookies/CookieList.h"
#include "platform/Utf8.h"

#include <nlohmann/json.hpp>

using namespace korvel;
using namespace korvel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto p = pieces(fuzz::text(data, size), 2);
    const auto cookies = CookieList::read(p[0], p[1]);
    if (!cookies)
        return 0;
    for (const auto& c : *cookies) {
        FUZZ_CHECK(!c.name.empty() && !c.value.empty());
        FUZZ_CHECK(c.path.starts_with('/'));
        FUZZ_CHECK(!c.domain.empty() || p[1].empty());
        FUZZ_CHECK(c.domain != "." || p[1] == ".");
        FUZZ_CHECK(!c.httpOnly);
    }
    const auto written = CookieList::write(*cookies);
    FUZZ_CHECK(nlohmann::json::accept(written));
    // Everything read comes as JSON text, so only a default domain that is
    // not UTF-8 changes in the list written: U+FFFD for what is not.
    auto kept = *cookies;
    for (auto& c : kept)
        c.domain = Utf8::wellFormed(c.domain);
    FUZZ_CHECK(CookieList::read(written, p[1]) == kept);
    return 0;
}
