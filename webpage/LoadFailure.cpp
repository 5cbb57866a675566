/*
 * Stateless rules for a failed load: the caller keeps the retry count and the addresses and passes
 * them in. The address functions return views into their arguments, which must outlive the result.
 */
#include "webpage/LoadFailure.h"

namespace korvel {

// A time-out with retries 0 waits 1500 ms, with 1 waits 4000 ms, and with 2 gets the final
// time-out message. The range test also keeps the index inside kRetryDelaysMs.
LoadFailure::Decision LoadFailure::decide(UrlError::Code code, int retries) {
    if (code == UrlError::Cancelled)
        return {};
    const bool mayPass = code == UrlError::ConnectionLost || code == UrlError::CannotConnect ||
                         code == UrlError::TimedOut || code == UrlError::HostNotFound;
    if (mayPass && retries >= 0 && retries < kMaxRetries)
        return {Action::Retry, kRetryDelaysMs[retries], {}};
    switch (code) {
    case UrlError::CertificateUntrusted:
    case UrlError::TlsFailed:
        return {Action::Final, 0, kCertificateMessage};
    case UrlError::NotConnected:
        return {Action::Final, 0, kOfflineMessage};
    case UrlError::TimedOut:
        return {Action::Final, 0, kTimedOutMessage};
    default:
        return {Action::Final, 0, kGeneralMessage};
    }
}

// The codes decide() retries, plus NotConnected. Certificate failures stay out, as a returning
// connection does not cure them.
bool LoadFailure::reloadsWhenOnline(UrlError::Code code) {
    switch (code) {
    case UrlError::NotConnected:
    case UrlError::TimedOut:
    case UrlError::HostNotFound:
    case UrlError::CannotConnect:
    case UrlError::ConnectionLost:
        return true;
    default:
        return false;
    }
}

// An absent address compares unequal, so it does not count as a refusal.
bool LoadFailure::refused(std::optional<std::string_view> shown, std::string_view requested) {
    return shown == "about:blank" && requested != "about:blank";
}

std::string_view LoadFailure::panelAddress(std::string_view failed, std::string_view start) {
    const bool web = failed.starts_with("http://") || failed.starts_with("https://");
    return web ? failed : start;
}

// After a failure with requested empty or about:blank, the start address is given.
std::string_view LoadFailure::browserAddress(std::optional<std::string_view> shown, bool failed,
                                             std::string_view requested, std::string_view start) {
    const bool onPage = shown && !shown->empty() && *shown != "about:blank";
    if (failed || !onPage)
        return !requested.empty() && requested != "about:blank" ? requested : start;
    return *shown;
}

} // namespace korvel
