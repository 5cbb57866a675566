#pragma once

#include <string>
#include <string_view>

namespace korvel::FailureText {

// Every answer body the relay gives when there is no HTTP response. The
// page matches on the prefix, so each one starts with it.
inline constexpr std::string_view kPrefix = "fail: ";
inline constexpr std::string_view kBadUrl = "fail: 地址不对";
inline constexpr std::string_view kBadMethod = "fail: 请求方法不对";
inline constexpr std::string_view kTimedOut = "fail: 请求超时";
// An answer longer than the relay takes for one request.
inline constexpr std::string_view kTooLarge = "fail: 返回的内容太大";
// The answers under way at once hold all the memory the relay allows them.
inline constexpr std::string_view kTooBusy = "fail: 同时返回的内容太多，请稍后再试";

// More requests wait for a connection than the relay keeps.
inline constexpr std::string_view kQueueFull = "fail: 排队的请求太多，请稍后再试";
// A request whose texts are longer than the relay takes from the page.
inline constexpr std::string_view kRequestTooLarge = "fail: 请求的内容太大";

// A transfer error keeps the HTTP client's own words.
inline std::string transferError(std::string_view message) {
    std::string text(kPrefix);
    text += message;
    return text;
}

} // namespace korvel::FailureText
