// The payment link: letters, marks and numbers kept, everything else as
// upper-case percent escapes of its bytes, so that the link carries the
// order exactly and nothing in it can end the parameter.

#include "FuzzSupport.h"
#include "services/PayLink.h"

#include <cctype>

using namespace korvel;
using namespace korvel::fuzz;

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower case is not what the link promises
}

// The escapes undone; nothing when one is broken.
std::optional<std::string> unescaped(std::string_view link) {
    std::string out;
    for (size_t i = 0; i < link.size(); ++i) {
        if (link[i] != '%') {
            out += link[i];
            continue;
        }
        if (link.size() - i < 3 || hex(link[i + 1]) < 0 || hex(link[i + 2]) < 0)
            return std::nullopt;
        out += static_cast<char>(hex(link[i + 1]) * 16 + hex(link[i + 2]));
        i += 2;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto order = fuzz::text(data, size);
    const auto encoded = PayLink::encode(order);
    FUZZ_CHECK(encoded.has_value() == isUtf8(order));
    if (encoded) {
        FUZZ_CHECK(unescaped(*encoded) == order);
        // Raw ASCII only where it is a letter or a digit, or an escape.
        for (const char c : *encoded) {
            const auto b = static_cast<unsigned char>(c);
            FUZZ_CHECK(b >= 0x80 || std::isalnum(b) || c == '%');
        }
        FUZZ_CHECK(isUtf8(*encoded));
    }
    const auto link = PayLink::link(order);
    if (link) {
        FUZZ_CHECK(link->starts_with(PayLink::kPrefix));
        FUZZ_CHECK(link->size() > PayLink::kPrefix.size());
        FUZZ_CHECK(encoded.has_value());
    }
    return 0;
}
