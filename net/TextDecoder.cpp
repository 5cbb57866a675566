#include "net/TextDecoder.h"

#include "platform/GObjectPtr.h"
#include "platform/Utf8.h"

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
    return Utf8::valid(bytes);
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
