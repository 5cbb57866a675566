#pragma once

#include "bridge/Capability.h"

#include <jsc/jsc.h>

#include <cstddef>
#include <cstdint>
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

    enum class Reading {
        Other,   // not a request message: "k" is not exactly "req"
        Foreign, // "t" is not the capability: nothing else was read
        TooLong, // a text past its bound: only `id` and the texts before it were read
        Request, // every field read
    };

    // Reads the message straight from the script value, so that no text is
    // lost on the way (a lone surrogate becomes U+FFFD, as in sync calls).
    // "k" and "t" come first, and nothing more is read unless they are
    // "req" and `capability`. Each text's length is checked before it is
    // converted, and reading stops at the first one past its bound: a
    // message from a frame of another origin, however large, costs no more
    // than a look at two short texts. Other fields fall back to their
    // defaults when missing or of another type.
    static Reading fromValue(JSCValue* message, const Capability& capability, RequestMessage& out);

    // A number as the page's id: truncated toward zero, clamped to the
    // 64-bit range, 0 when it is not finite.
    static int64_t idFromNumber(double number);

    // The longest texts taken, in UTF-16 code units as the page counts
    // them: an address as long as a browser takes, a body as large as the
    // largest answer, a header object larger than any server accepts.
    static constexpr size_t kMaxMethod = 1024;
    static constexpr size_t kMaxAddress = 2 << 20;
    static constexpr size_t kMaxBody = 32 << 20;
    static constexpr size_t kMaxHeaders = 1 << 20;
};

} // namespace korvel
