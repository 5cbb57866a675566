#include "net/NetResult.h"

#include "net/JsonText.h"

namespace korvel {
namespace {

constexpr const char* kFallback = R"({"status":0,"body":"","url":""})";

} // namespace

std::string NetResult::json() const {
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

std::string NetResult::takeJson() {
    if (!escapedBody)
        return json();
    std::string out = std::move(*escapedBody);
    escapedBody.reset();
    const std::string head = R"({"status":)" + std::to_string(status) + R"(,"body":")";
    std::string tail = R"(","url":")";
    if (!JsonText::appendWhole(tail, url))
        return kFallback;
    tail += "\"}";
    // Room for both is usually there already (see ResponseText): one move
    // of the text within its buffer, no new one.
    out.reserve(head.size() + out.size() + tail.size());
    out.insert(0, head);
    out += tail;
    return out;
}

} // namespace korvel
