#include "net/TextDecoder.h"

#include "platform/GObjectPtr.h"

#include <glib.h>

namespace korvel {

std::string TextDecoder::decode(std::string_view bytes) {
    if (bytes.empty())
        return {};
    if (isUtf8(bytes))
        return std::string(bytes);
    return fromGb18030(bytes).value_or(std::string());
}

bool TextDecoder::isUtf8(std::string_view bytes) {
    // g_utf8_validate_len stops at NUL bytes, yet U+0000 is valid UTF-8 and
    // never occurs inside a multi-byte sequence, so each NUL-free run can be
    // checked on its own.
    while (!bytes.empty()) {
        const auto nul = bytes.find('\0');
        const auto run = bytes.substr(0, nul);
        if (!run.empty() && !g_utf8_validate_len(run.data(), run.size(), nullptr))
            return false;
        if (nul == std::string_view::npos)
            break;
        bytes.remove_prefix(nul + 1);
    }
    return true;
}

std::optional<std::string> TextDecoder::fromGb18030(std::string_view bytes) {
    gsize read = 0;
    gsize written = 0;
    GErrorPtr error;
    GCharPtr text(g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "GB18030",
                            &read, &written, GErrorOut(error)));
    // With bytes_read given, a truncated sequence at the end is not an
    // error, so check that nothing was left over.
    if (!text || error || read != bytes.size())
        return std::nullopt;
    return std::string(text.get(), written);
}

} // namespace korvel
