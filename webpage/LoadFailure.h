#pragma once

#include "platform/UrlError.h"

#include <optional>
#include <string_view>

namespace korvel {

// What the in-app page does about a failed load: nothing for a cancel, an
// automatic retry for failures that may pass (twice, after 1.5 s and then
// 4 s), otherwise the final panel with one sentence about the likely cause.
class LoadFailure {
  public:
    enum class Action { Ignore, Retry, Final };

    struct Decision {
        Action action = Action::Ignore;
        unsigned delayMs = 0;     // Retry: how long before the start URL is loaded again
        std::string_view message; // Final: the panel's sentence
        bool operator==(const Decision&) const = default;
    };

    // `retries` is the number of automatic retries made so far.
    static Decision decide(UrlError::Code code, int retries);

    // Whether a failure shown may pass once the computer is back on line:
    // then the start URL is loaded again at once.
    static bool reloadsWhenOnline(UrlError::Code code);

    // Whether the view shows an empty page of the engine's in place of what
    // was asked for: the engine reports no failure for a load it will not
    // make (a blocked port). `shown` is the view's address.
    static bool refused(std::optional<std::string_view> shown, std::string_view requested);
    // The page the panel names: the one that failed, as the bar says it;
    // a load the engine refused may name about:blank or a scheme no page
    // shows, and then it is the start address.
    static std::string_view panelAddress(std::string_view failed, std::string_view start);
    // What a browser is given: the page shown, or after a failure (which may
    // have left the view on an empty page of the engine's) what the page
    // asked for.
    static std::string_view browserAddress(std::optional<std::string_view> shown, bool failed,
                                           std::string_view requested, std::string_view start);

    static constexpr int kMaxRetries = 2;
    static constexpr unsigned kRetryDelaysMs[kMaxRetries] = {1500, 4000};

    static constexpr std::string_view kRetryingHeading = "正在重新连接";
    static constexpr std::string_view kRetryingMessage = "网络不太稳定，稍等一下。";
    static constexpr std::string_view kFinalHeading = "这个网站暂时没连上";
    static constexpr std::string_view kRetryButton = "再试一次";
    static constexpr std::string_view kBrowserButton = "用浏览器打开";

    static constexpr std::string_view kGeneralMessage = "可能是网络不太稳定。";
    static constexpr std::string_view kTimedOutMessage = "等太久没有回应，可能是网络不太稳定。";
    static constexpr std::string_view kOfflineMessage = "电脑现在没有网络，连上网再试。";
    static constexpr std::string_view kCertificateMessage =
        "这个网站的安全证书有问题，先别在这里输入账号密码。";
};

} // namespace korvel
