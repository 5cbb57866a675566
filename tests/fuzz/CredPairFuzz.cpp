// The stored credential pair. Any stored text reads as "" or as the compact
// pair of two non-empty strings, the same pair a full JSON reader finds;
// and a user name and password cut by a 0xFF byte are written and read back
// whenever they are UTF-8.

#include "FuzzSupport.h"
#include "credentials/CredPair.h"

#include <nlohmann/json.hpp>

using namespace korvel;
using namespace korvel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = fuzz::text(data, size);
    const auto pair = CredPair::read(input);

    // The reader's answer against a full reading of the same text.
    std::string expected;
    const auto whole = nlohmann::json::parse(input, nullptr, false);
    if (whole.is_object()) {
        const auto u = whole.find("u");
        const auto p = whole.find("p");
        if (u != whole.end() && p != whole.end() && u->is_string() && p->is_string() &&
            !u->get_ref<const std::string&>().empty() && !p->get_ref<const std::string&>().empty())
            expected = *CredPair::write(u->get_ref<const std::string&>(),
                                        p->get_ref<const std::string&>());
    }
    FUZZ_CHECK(pair == expected);
    FUZZ_CHECK(CredPair::read(pair) == pair);

    const auto p = pieces(input, 2);
    const auto stored = CredPair::write(p[0], p[1]);
    FUZZ_CHECK(stored.has_value() == (isUtf8(p[0]) && isUtf8(p[1])));
    if (stored) {
        FUZZ_CHECK(isUtf8(*stored));
        FUZZ_CHECK(CredPair::read(*stored) == (p[0].empty() || p[1].empty() ? "" : *stored));
        const auto back = nlohmann::json::parse(*stored);
        FUZZ_CHECK(back.size() == 2 && back["u"] == p[0] && back["p"] == p[1]);
    }
    return 0;
}
