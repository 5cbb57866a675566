#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// A relay request posted by the page on the asynchronous channel.
struct RequestMessage {
    int64_t id = 0;
    std::string method = "GET";
    std::string path;
    std::string body;
    std::string referer;
    std::string headers;

    // Reads the message from its JSON form. Empty unless it is an object
    // whose "k" is exactly "req"; other fields fall back to their defaults
    // when missing or of another type.
    static std::optional<RequestMessage> fromJson(std::string_view json);
};

} // namespace korvel
