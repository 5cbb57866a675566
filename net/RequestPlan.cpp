#include "net/RequestPlan.h"

#include "net/FailureText.h"
#include "platform/GObjectPtr.h"
#include "platform/UserAgent.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace korvel {
namespace {

constexpr std::string_view kAcceptLanguage = "zh-CN,zh;q=0.9";
constexpr std::string_view kAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

// The flags libsoup parses HTTP URIs with, so what passes here is what the
// session will accept.
constexpr auto kHttpUriFlags = static_cast<GUriFlags>(
    G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY |
    G_URI_FLAGS_ENCODED_FRAGMENT | G_URI_FLAGS_SCHEME_NORMALIZE);

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// What frames a request on the wire: the page's values would desync it from
// what libsoup sends (a length without a body makes the next request on the
// connection part of this one). Browsers' fetch refuses the same.
constexpr std::string_view kFramingHeaders[] = {
    "Connection", "Content-Length",   "Expect",  "Host",    "Keep-Alive",
    "TE",         "Proxy-Connection", "Trailer", "Upgrade", "Transfer-Encoding",
};

bool isSafeValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Deepest nesting of arrays and objects that a header value may have. JSON
// text is written back recursively, so deeper page values are refused rather
// than walked.
constexpr size_t kMaxValueDepth = 32;

// Whether `value` nests no deeper than kMaxValueDepth, found without
// recursion (parsing and destruction in nlohmann::json need none either).
bool shallowEnough(const nlohmann::ordered_json& value) {
    std::vector<std::pair<const nlohmann::ordered_json*, size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        if (depth > kMaxValueDepth)
            return false;
        for (const auto& child : *node)
            pending.emplace_back(&child, depth + 1);
    }
    return true;
}

// A JSON member's value as header text: strings as they are, whole numbers
// as their digits, anything else as its compact JSON; nothing when it is
// nested too deeply to write back.
std::optional<std::string> headerValue(const nlohmann::ordered_json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
            char digits[32];
            std::snprintf(digits, sizeof digits, "%.0f", number);
            return digits;
        }
    }
    if (!shallowEnough(value))
        return std::nullopt;
    return value.dump();
}

} // namespace

RequestPlan::RequestPlan(std::string_view baseUrl, std::string_view method, std::string_view path,
                         std::string_view body, std::string_view referer,
                         std::string_view headersJson)
    : url_(compose(baseUrl, path)), requestUri_(requestUri(url_).value_or(std::string())),
      method_(method.empty() ? "GET" : method), methodAccepted_(isToken(method_)) {
    if (!requestUri_.empty() && !isAbsolute(path)) {
        const GUriPtr base(g_uri_parse(std::string(baseUrl).c_str(), kHttpUriFlags, nullptr));
        const GUriPtr composed(g_uri_parse(requestUri_.c_str(), kHttpUriFlags, nullptr));
        if (!base || origin(base.get()).empty() || origin(base.get()) != origin(composed.get()) ||
            g_strcmp0(g_uri_get_userinfo(base.get()), g_uri_get_userinfo(composed.get())) != 0)
            requestUri_.clear();
    }
    set("User-Agent", kUserAgent);
    set("Accept-Language", kAcceptLanguage);
    set("Accept", kAccept);
    if (!referer.empty())
        set("Referer", compose(baseUrl, referer));
    foreign_ = headers_;
    // Another origin learns where the request came from, not the address
    // there, as a browser's default referrer policy has it.
    if (auto it = std::find_if(foreign_.begin(), foreign_.end(),
                               [](const Header& h) { return h.name == "Referer"; });
        it != foreign_.end()) {
        const GUriPtr from(g_uri_parse(it->value.c_str(), kHttpUriFlags, nullptr));
        if (from && !origin(from.get()).empty())
            it->value = takeString(g_uri_join(
                G_URI_FLAGS_SCHEME_NORMALIZE, g_uri_get_scheme(from.get()), nullptr,
                g_uri_get_host(from.get()), g_uri_get_port(from.get()), "/", nullptr, nullptr));
        else
            foreign_.erase(it);
    }
    applyPageHeaders(headersJson);
    if (!body.empty()) {
        body_ = std::string(body);
        // The page's own type wins; one it gave that cannot be sent (a line
        // break in it, not a text) leaves the body typed as a form still.
        if (!header("Content-Type"))
            set("Content-Type", kFormType);
        // A redirect that keeps the body keeps what says how to read it.
        foreign_.push_back({"Content-Type", *header("Content-Type")});
    }
}

bool RequestPlan::isAbsolute(std::string_view text) {
    return startsWith(text, "http://") || startsWith(text, "https://");
}

std::string RequestPlan::origin(GUri* uri) {
    const char* host = uri ? g_uri_get_host(uri) : nullptr;
    if (!host || !*host)
        return {};
    const std::string scheme = takeString(g_ascii_strdown(g_uri_get_scheme(uri), -1));
    int port = g_uri_get_port(uri);
    if (port < 0)
        port = scheme == "https" ? 443 : 80;
    return scheme + "://" + takeString(g_ascii_strdown(host, -1)) + ":" + std::to_string(port);
}

std::string RequestPlan::compose(std::string_view baseUrl, std::string_view text) {
    if (isAbsolute(text))
        return std::string(text);
    std::string url(baseUrl);
    url += text;
    return url;
}

std::optional<std::string> RequestPlan::requestUri(std::string_view composed) {
    // Like a browser's URL parser, non-ASCII bytes are percent-encoded rather
    // than refused; whitespace and control characters are refused, since no
    // well-formed URL contains them and they would end up on the wire.
    std::string encoded;
    encoded.reserve(composed.size());
    for (const unsigned char c : composed) {
        if (c <= 0x20 || c == 0x7f)
            return std::nullopt;
        if (c >= 0x80) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        } else {
            encoded += static_cast<char>(c);
        }
    }
    GUriPtr uri(g_uri_parse(encoded.c_str(), kHttpUriFlags, nullptr));
    if (!uri)
        return std::nullopt;
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    const bool http =
        g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0;
    if (!http || !host || !*host)
        return std::nullopt;
    return encoded;
}

bool RequestPlan::isToken(std::string_view text) {
    constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return g_ascii_isalnum(c) || kSymbols.find(c) != std::string_view::npos;
    });
}

NetResult RequestPlan::rejection() const {
    if (!urlAccepted())
        return {0, std::string(FailureText::kBadUrl), url_};
    if (!methodAccepted_)
        return {0, std::string(FailureText::kBadMethod), url_};
    return {};
}

std::optional<std::string> RequestPlan::header(std::string_view name) const {
    for (const auto& h : headers_)
        if (equalsIgnoringCase(h.name, name))
            return h.value;
    return std::nullopt;
}

void RequestPlan::set(std::string_view name, std::string_view value) {
    // Anything that could split or end the header block is dropped, so page
    // text cannot inject headers of its own.
    if (!isToken(name) || !isSafeValue(value))
        return;
    const auto same = [&](const Header& h) { return equalsIgnoringCase(h.name, name); };
    const auto it = std::find_if(headers_.begin(), headers_.end(), same);
    if (it == headers_.end()) {
        headers_.push_back({std::string(name), std::string(value)});
        return;
    }
    *it = {std::string(name), std::string(value)};
}

void RequestPlan::applyPageHeaders(std::string_view headersJson) {
    // Unusable header text is ignored without a message; ordered_json keeps
    // the members in the order the page wrote them.
    const auto object = nlohmann::ordered_json::parse(headersJson, nullptr, false);
    if (!object.is_object())
        return;
    for (const auto& [key, value] : object.items()) {
        const std::string_view given = key; // a binding a lambda can take
        const auto framing = std::find_if(
            std::begin(kFramingHeaders), std::end(kFramingHeaders),
            [given](std::string_view name) { return equalsIgnoringCase(name, given); });
        if (framing != std::end(kFramingHeaders)) {
            if (std::find(refused_.begin(), refused_.end(), *framing) == refused_.end())
                refused_.push_back(*framing);
            continue;
        }
        if (const auto text = headerValue(value))
            set(key, *text);
    }
}

} // namespace korvel
