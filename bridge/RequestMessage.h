#pragma once

#include <jsc/jsc.h>

#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

// A relay request posted by the page on the asynchronous channel.
struct RequestMessage {
    int64_t id = 0;
    std::string method = "GET";
    std::string path;
    std::string body;
    std::string referer;
    std::string headers;
    // What the bridge script sends to show the message is its own.
    std::string capability;

    // Reads the message straight from the script value, so that no text is
    // lost on the way (a lone surrogate becomes U+FFFD, as in sync calls).
    // Empty unless it is a non-array object whose "k" is exactly "req";
    // other fields fall back to their defaults when missing or of another
    // type.
    static std::optional<RequestMessage> fromValue(JSCValue* message);

    // A number as the page's id: truncated toward zero, clamped to the
    // 64-bit range, 0 when it is not finite.
    static int64_t idFromNumber(double number);
};

} // namespace korvel
