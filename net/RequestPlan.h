#pragma once

#include "net/NetResult.h"

#include <glib.h>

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
    // A relative path whose composed URL is not on the base's origin (it
    // ran on into the host name, or made the base user info) is refused.
    static std::string compose(std::string_view baseUrl, std::string_view text);
    static bool isAbsolute(std::string_view text);

    // "scheme://host:port" of a URI, lower case, the port always written;
    // "" when it has no host.
    static std::string origin(GUri* uri);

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

    // What a hop on another origin than the first request's sends instead
    // of `headers()`: the shell's fixed headers with their own values and
    // the body's type, none of the page's.
    const std::vector<Header>& foreignHeaders() const { return foreign_; }
    // The page's headers that were dropped because they frame the request
    // (its length, encoding, connection, host), by their usual names.
    const std::vector<std::string_view>& refusedHeaders() const { return refused_; }

  private:
    void set(std::string_view name, std::string_view value);
    void applyPageHeaders(std::string_view headersJson);

    std::string url_;
    std::string requestUri_;
    std::string method_;
    bool methodAccepted_ = true;
    std::vector<Header> headers_;
    std::vector<Header> foreign_;
    std::vector<std::string_view> refused_;
    std::optional<std::string> body_;
};

} // namespace korvel
