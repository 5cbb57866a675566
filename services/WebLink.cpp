/*
 * Accepts a text as a web address only after checks on its encoding, scheme and syntax, and
 * returns it trimmed.
 */
#include "services/WebLink.h"

#include "platform/GObjectPtr.h"
#include "platform/Utf8.h"
#include "services/Blanks.h"

namespace korvel {

std::optional<std::string> WebLink::address(std::string_view text) {
    if (!Utf8::valid(text))
        return std::nullopt;
    const std::string url(Blanks::trim(text));
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return std::nullopt;
    // g_uri_parse reads a C string, so anything after a NUL would go unchecked.
    if (url.find('\0') != std::string::npos)
        return std::nullopt;
    if (!GUriPtr(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr)))
        return std::nullopt;
    return url;
}

} // namespace korvel
