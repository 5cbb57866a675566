#include "net/NetResult.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace korvel {

std::string NetResult::json() const {
    try {
        const nlohmann::ordered_json object = {{"status", status}, {"body", body}, {"url", url}};
        // Strict: text that is not UTF-8 must not reach the page half-escaped.
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception&) {
        return R"({"status":0,"body":"","url":""})";
    }
}

} // namespace korvel
