#include "net/NetResult.h"

#include "net/JsonText.h"

namespace korvel {

std::string NetResult::json() const {
    constexpr const char* kFallback = R"({"status":0,"body":"","url":""})";
    const size_t bodyBytes = escapedBody ? escapedBody->size() : body.size() + body.size() / 16;
    std::string out;
    out.reserve(bodyBytes + url.size() + 64);
    out += R"({"status":)";
    out += std::to_string(status);
    out += R"(,"body":")";
    // Strict: text that is not UTF-8 must not reach the page half-escaped.
    if (escapedBody)
        out += *escapedBody;
    else if (!JsonText::appendWhole(out, body))
        return kFallback;
    out += R"(","url":")";
    if (!JsonText::appendWhole(out, url))
        return kFallback;
    out += "\"}";
    return out;
}

} // namespace korvel
