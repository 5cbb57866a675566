/*
 * Splits a Cookie header at its semicolons to collect the names without duplicates, and joins two
 * header values into one.
 */
#include "net/CookieHeader.h"

namespace korvel {
namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t";
    const auto begin = text.find_first_not_of(kSpace);
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

} // namespace

std::set<std::string> CookieHeader::names(std::string_view header) {
    std::set<std::string> found;
    while (!header.empty()) {
        const auto end = header.find(';');
        // Without a further ';' `end` is npos and substr takes all that is left. Blank pieces, as
        // in "a=1; ;b=2", add no name.
        const auto pair = trimmed(header.substr(0, end));
        if (!pair.empty()) {
            // The first '=' ends the name: "a=b=c" gives "a", and "=x" gives the empty name.
            const auto equals = pair.find('=');
            found.emplace(equals == std::string_view::npos ? std::string_view()
                                                           : trimmed(pair.substr(0, equals)));
        }
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    }
    return found;
}

std::string CookieHeader::join(std::string_view first, std::string_view more) {
    std::string header(first);
    // The separator goes in only between two non-empty parts, so an empty side leaves no stray ";
    // " in the header.
    if (!header.empty() && !more.empty())
        header += "; ";
    header += more;
    return header;
}

} // namespace korvel
