#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

// The outcome of one relayed request, as the page receives it.
struct NetResult {
    int64_t status = 0; // final HTTP status; 0 when there was no HTTP response
    std::string body;   // decoded response text, or "fail: ..." on a transfer error
    std::string url;    // final URL after redirects, else the composed request URL
    // `body` already escaped for json(), when the relay wrote it while the
    // bytes arrived; json() escapes `body` itself when this is empty.
    std::optional<std::string> escapedBody{};

    // Compact JSON {"status":…,"body":…,"url":…}; a fixed fallback text when
    // the record cannot be serialised.
    std::string json() const;
    // The same text, written into escapedBody's own buffer when there is
    // one (which it uses up) instead of a fresh copy of a large body.
    std::string takeJson();
};

} // namespace korvel
