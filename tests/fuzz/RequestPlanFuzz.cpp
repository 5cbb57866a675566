// A relayed request as the page describes it: method, path, body, referer
// and the headers' JSON, cut by 0xFF bytes. Whatever the page writes, the
// plan holds only headers that cannot split the header block, each name
// once, and a request URI with nothing that could end up raw on the wire.

#include "FuzzSupport.h"
#include "net/RequestPlan.h"
#include "platform/BuildSettings.h"
#include "platform/GObjectPtr.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

using namespace korvel;
using namespace korvel::fuzz;

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool token(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto p = pieces(fuzz::text(data, size), 5);
    const RequestPlan plan(settings::kRelayBaseUrl, p[0], p[1], p[2], p[3], p[4]);

    const auto& headers = plan.headers();
    for (size_t i = 0; i < headers.size(); ++i) {
        FUZZ_CHECK(token(headers[i].name));
        FUZZ_CHECK(headers[i].value.find_first_of(std::string_view("\r\n\0", 3)) ==
                   std::string::npos);
        for (size_t j = 0; j < i; ++j)
            FUZZ_CHECK(!sameName(headers[i].name, headers[j].name));
        FUZZ_CHECK(plan.header(headers[i].name) == headers[i].value);
    }
    FUZZ_CHECK(plan.methodAccepted() == token(p[0].empty() ? "GET" : p[0]));
    if (plan.urlAccepted()) {
        for (const unsigned char c : plan.requestUri())
            FUZZ_CHECK(c > 0x20 && c < 0x7f);
    } else {
        FUZZ_CHECK(plan.rejection().body.starts_with("fail"));
    }
    FUZZ_CHECK(plan.body().has_value() == !p[2].empty());
    if (!p[2].empty())
        FUZZ_CHECK(plan.header("Content-Type").has_value());

    // A relative path never leaves the base's origin.
    if (plan.urlAccepted() && !RequestPlan::isAbsolute(p[1])) {
        constexpr auto flags = static_cast<GUriFlags>(
            G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);
        const GUriPtr base(
            g_uri_parse(std::string(settings::kRelayBaseUrl).c_str(), flags, nullptr));
        const GUriPtr sent(g_uri_parse(plan.requestUri().c_str(), flags, nullptr));
        FUZZ_CHECK(base && sent &&
                   RequestPlan::origin(base.get()) == RequestPlan::origin(sent.get()));
        FUZZ_CHECK(!g_uri_get_userinfo(sent.get()));
    }
    // What frames the request is never the page's.
    const auto& refused = plan.refusedHeaders();
    for (const auto name : refused)
        FUZZ_CHECK(!plan.header(name).has_value());
    const auto framing = [&](std::string_view key) {
        return std::any_of(refused.begin(), refused.end(),
                           [&](std::string_view name) { return sameName(name, key); });
    };

    // Each other member the page gave as a string, under a usable name and
    // with a safe value, is sent.
    const auto object = nlohmann::ordered_json::parse(p[4], nullptr, false);
    if (object.is_object()) {
        for (const auto& [key, value] : object.items()) {
            if (!value.is_string() || !token(key) || framing(key))
                continue;
            const auto& v = value.get_ref<const std::string&>();
            if (v.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos)
                FUZZ_CHECK(plan.header(key).has_value());
        }
    }
    return 0;
}
