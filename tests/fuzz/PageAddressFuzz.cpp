// The in-app page's reading of addresses: the check before a page opens,
// the short address under the title, the title and the fragment, for any
// text (a title, then the address, after a 0xFF byte).

#include "FuzzSupport.h"
#include "webpage/PageAddress.h"

#include <cctype>

using namespace korvel;
using namespace korvel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = fuzz::text(data, size);
    const auto p = pieces(input, 2);
    const auto title = p[0];
    const auto url = p[1];

    for (const auto text : {input, url}) {
        if (const auto checked = PageAddress::check(text)) {
            FUZZ_CHECK(checked->starts_with("http://") || checked->starts_with("https://"));
            FUZZ_CHECK(text.find(*checked) != std::string_view::npos);
            FUZZ_CHECK(checked->find('\0') == std::string::npos);
            FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(checked->back())));
        }

        const auto shortened = PageAddress::shortUrl(text);
        if (isUtf8(text))
            FUZZ_CHECK(isUtf8(shortened));
        // What is not text is counted in bytes.
        if (!isUtf8(shortened))
            FUZZ_CHECK(shortened.size() <= PageAddress::kShortLimit + 3);
        FUZZ_CHECK(shortened.empty() || !text.empty());
    }
    FUZZ_CHECK(PageAddress::shortUrl(std::nullopt).empty());

    // The bar's title is text a label can show: UTF-8, one line, bounded.
    const auto shown = PageAddress::title(title, url);
    FUZZ_CHECK(isUtf8(shown));
    FUZZ_CHECK(!shown.empty());
    if (!title.empty()) {
        FUZZ_CHECK(shown.find('\n') == std::string::npos);
        FUZZ_CHECK(codePoints(shown)->size() <= PageAddress::kMaxTitleCharacters + 1);
    }

    // The fragment as a location's hash holds it: what a URL may not carry
    // as it is comes percent-encoded.
    const auto fragment = PageAddress::fragment(url);
    if (!fragment.empty())
        FUZZ_CHECK(url.find('#') != std::string_view::npos);
    for (const unsigned char c : fragment)
        FUZZ_CHECK(c > 0x20 && c < 0x7f);
    return 0;
}
