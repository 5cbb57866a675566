#pragma once

#include <string_view>

namespace korvel {

// The one user agent the shell presents, on relayed requests and in its web
// views alike, so that servers see a single client.
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Linux; Android 13) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Mobile Safari/537.36";

} // namespace korvel
