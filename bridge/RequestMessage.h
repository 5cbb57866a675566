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
        Other,   // not a request message: no text, or not "kvl:" + a token + "req"
        Foreign, // the token is not the capability: nothing else was read
        TooLong, // a text past its bound: only `id` and the texts before it were kept
        Request, // every field read
    };

    // Reads the message the bridge script posts: one text framed as a
    // synchronous call is ("kvl:" + capability + "req", then the id as the
    // script writes a number, the method, path, body, referer and headers,
    // each after a U+0001 separator, escaped as SyncCall undoes), and
    // well-formed already (a lone surrogate is U+FFFD), so that no text is
    // lost on the way. A short message is converted at once; of a longer one
    // only its head is, until it carries `capability`: a text from a frame
    // of another origin, however large, costs no more than a look at a short
    // one. Each field's length is checked in UTF-16 code units as the page
    // counts them.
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
