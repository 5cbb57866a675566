#include "bridge/RequestMessage.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace korvel {
namespace {

void readText(const nlohmann::json& o, const char* key, std::string& field) {
    const auto it = o.find(key);
    if (it != o.end() && it->is_string())
        field = it->get<std::string>();
}

int64_t readId(const nlohmann::json& o) {
    const auto it = o.find("id");
    if (it == o.end())
        return 0;
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        return v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(v);
    }
    if (it->is_number_integer())
        return it->get<int64_t>();
    if (it->is_number_float()) {
        // Truncated toward zero; out-of-range values are clamped.
        const double v = std::trunc(it->get<double>());
        if (!std::isfinite(v))
            return 0;
        if (v >= 9.2e18)
            return std::numeric_limits<int64_t>::max();
        if (v <= -9.2e18)
            return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(v);
    }
    return 0;
}

} // namespace

std::optional<RequestMessage> RequestMessage::fromJson(std::string_view json) {
    const auto o = nlohmann::json::parse(json, nullptr, false);
    if (!o.is_object())
        return std::nullopt;
    const auto k = o.find("k");
    if (k == o.end() || !k->is_string() || k->get<std::string>() != "req")
        return std::nullopt;

    RequestMessage m;
    m.id = readId(o);
    readText(o, "method", m.method);
    readText(o, "path", m.path);
    readText(o, "body", m.body);
    readText(o, "referer", m.referer);
    readText(o, "headers", m.headers);
    return m;
}

} // namespace korvel
