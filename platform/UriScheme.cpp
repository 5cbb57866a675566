/*
 * Accepts the text before the first colon as a scheme only if each of its bytes fits.
 */
#include "platform/UriScheme.h"

#include <cctype>

namespace korvel {

std::string_view UriScheme::of(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    if (!std::isalpha(static_cast<unsigned char>(uri[0])))
        return {};
    for (size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(uri[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return {};
    }
    // A view into the caller's bytes, valid only as long as they are.
    return uri.substr(0, colon);
}

} // namespace korvel
