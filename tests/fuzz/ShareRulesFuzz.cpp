// The share sheet's file name rules: a name, the text and a fallback name,
// cut by 0xFF bytes. A name that passes stays in its directory and is
// short; safeName makes such a name from anything.

#include "FuzzSupport.h"
#include "services/ShareRules.h"

using namespace korvel;
using namespace korvel::fuzz;

namespace {

// What keeps a file in the directory it is written to.
bool staysInPlace(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto p = pieces(fuzz::text(data, size), 3);
    const auto name = p[0], text = p[1], fallback = p[2];

    for (const bool ready : {true, false}) {
        const auto result = ShareRules::check(name, text, ready);
        FUZZ_CHECK(result.ok != !result.failure.empty());
        if (result.ok) {
            FUZZ_CHECK(ready && !text.empty() && text.size() <= ShareRules::kMaxBytes);
            FUZZ_CHECK(result.name == ShareRules::finalName(name));
            FUZZ_CHECK(ShareRules::nameAllowed(result.name));
        }
    }
    const auto final = ShareRules::finalName(name);
    FUZZ_CHECK(final.ends_with(ShareRules::kExtension));

    for (const auto candidate : {name, std::string_view(final)}) {
        if (!ShareRules::nameAllowed(candidate))
            continue;
        FUZZ_CHECK(isUtf8(candidate));
        FUZZ_CHECK(codePoints(candidate)->size() <= ShareRules::kMaxNameCharacters);
        FUZZ_CHECK(candidate == name || staysInPlace(candidate));
    }

    const auto safe = ShareRules::safeName(name);
    FUZZ_CHECK(ShareRules::nameAllowed(safe));
    FUZZ_CHECK(staysInPlace(safe));
    // A name of nothing but dots and "_" says nothing: the fallback instead.
    FUZZ_CHECK(safe == "download" || safe.find_first_not_of("._") != std::string::npos);
    const auto chosen = ShareRules::safeName(name, fallback);
    FUZZ_CHECK(chosen == fallback || (ShareRules::nameAllowed(chosen) && staysInPlace(chosen)));
    return 0;
}
