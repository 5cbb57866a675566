#pragma once

#include "net/NetResult.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Everything about one relayed request that can be decided without the
// network: the URL, the method, the headers in the order they are set and
// the body. Built on the caller's thread; the network thread only sends it.
class RequestPlan {
  public:
    struct Header {
        std::string name;
        std::string value;
        bool operator==(const Header&) const = default;
    };

    RequestPlan(std::string_view baseUrl, std::string_view method, std::string_view path,
                std::string_view body, std::string_view referer, std::string_view headersJson);

    // Absolute "http://" and "https://" texts (case-sensitive) stay as they
    // are; anything else is appended to the base with nothing in between.
    static std::string compose(std::string_view baseUrl, std::string_view text);

    // The URI to request for a composed text, or nothing when the text is not
    // a usable http(s) URL.
    static std::optional<std::string> requestUri(std::string_view composed);

    // An RFC 9110 token: what a method or a header name must be.
    static bool isToken(std::string_view text);

    // False: answer `rejection()` at once, before anything is sent.
    bool urlAccepted() const { return !requestUri_.empty(); }
    // False: answer `rejection()` as a transfer failure instead of sending.
    bool methodAccepted() const { return methodAccepted_; }
    NetResult rejection() const;

    const std::string& url() const { return url_; }
    const std::string& requestUri() const { return requestUri_; }
    const std::string& method() const { return method_; }
    const std::vector<Header>& headers() const { return headers_; }
    const std::optional<std::string>& body() const { return body_; }

    // The value of a header, matched without regard to case.
    std::optional<std::string> header(std::string_view name) const;

  private:
    void set(std::string_view name, std::string_view value);
    void applyPageHeaders(std::string_view headersJson);

    std::string url_;
    std::string requestUri_;
    std::string method_;
    bool methodAccepted_ = true;
    std::vector<Header> headers_;
    std::optional<std::string> body_;
};

} // namespace korvel
