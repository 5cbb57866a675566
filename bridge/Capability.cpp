#include "bridge/Capability.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace korvel {

Capability Capability::make() {
    std::array<uint8_t, kLength / 2> bytes{};
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Without a random source the bridge could not tell its page from
            // any frame: better not to start.
            std::fprintf(stderr, "korvel: no random source for the bridge\n");
            std::abort();
        }
        got += static_cast<size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    token.reserve(kLength);
    for (const uint8_t b : bytes) {
        token += kDigits[b >> 4];
        token += kDigits[b & 0xF];
    }
    return Capability(std::move(token));
}

bool Capability::same(std::string_view a, std::string_view b) {
    // The length is no secret; the digits are.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace korvel
