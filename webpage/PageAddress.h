#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The in-app page's reading of addresses: which texts it opens, the title
// its bar shows, the fragment it keeps and the short form of the address
// under the title.
class PageAddress {
  public:
    // The text without surrounding blanks when it is an http or https URL
    // (scheme in lower case, as written) that parses; otherwise nothing.
    static std::optional<std::string> check(std::string_view text);

    // The bar's title: `title` when it is not empty (blanks count as text),
    // else the URL's host, else "网页". A title longer than
    // kMaxTitleCharacters, or of more than one line, is cut, with "…".
    static std::string title(std::string_view title, std::string_view url);
    static constexpr size_t kMaxTitleCharacters = 512;

    // The fragment as written, without "#"; "" when there is none.
    static std::string fragment(std::string_view url);

    // The address as the bar's second line shows it: no query or fragment,
    // no "https://", "http://" or "www.", no trailing "/", escapes decoded,
    // at most 64 characters and then "…". Nothing gives "".
    static std::string shortUrl(std::optional<std::string_view> text);

    static constexpr size_t kShortLimit = 64;
};

} // namespace korvel
