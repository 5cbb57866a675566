// A response's bytes on their way to the page: decoded as UTF-8, else as
// GB18030, whole (TextDecoder) or while they arrive in pieces
// (ResponseText), then written into the result record's JSON. Whatever the
// server sends, the page gets UTF-8 and JSON that reads back as what was
// decoded, the same however the bytes were cut.
//
// The first byte sets the size of the pieces; the rest is the body.

#include "FuzzSupport.h"
#include "net/NetResult.h"
#include "net/ResponseText.h"
#include "net/TextDecoder.h"

#include <nlohmann/json.hpp>

using namespace korvel;
using namespace korvel::fuzz;

namespace {

constexpr const char* kFallback = R"({"status":0,"body":"","url":""})";

// The record's JSON read back: the fields it was made from, or the fixed
// record when a text could not be written.
void checkJson(const NetResult& result, bool writable) {
    const auto json = result.json();
    FUZZ_CHECK(isUtf8(json));
    const auto back = nlohmann::json::parse(json, nullptr, false);
    FUZZ_CHECK(back.is_object() && back.size() == 3);
    if (!writable) {
        // Not text: never bytes half-escaped.
        FUZZ_CHECK(json == kFallback);
        return;
    }
    FUZZ_CHECK(back["status"] == result.status);
    FUZZ_CHECK(back["body"] == result.body);
    FUZZ_CHECK(back["url"] == result.url);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t step = 1 + data[0] % 16;
    const auto bytes = fuzz::text(data + 1, size - 1);

    const auto text = TextDecoder::decode(bytes);
    FUZZ_CHECK(isUtf8(text));
    FUZZ_CHECK(TextDecoder::isUtf8(bytes) == isUtf8(bytes));
    if (isUtf8(bytes))
        FUZZ_CHECK(text == bytes);
    else if (!text.empty())
        FUZZ_CHECK(TextDecoder::fromGb18030(bytes) == text);

    // The same body in pieces.
    ResponseText response;
    response.reserve(bytes.size() / 2);
    for (size_t at = 0; at < bytes.size(); at += step)
        response.append(bytes.substr(at, step));
    auto streamed = response.finish();
    FUZZ_CHECK(streamed.text == text);
    if (streamed.escaped) {
        const auto back = nlohmann::json::parse("\"" + *streamed.escaped + "\"", nullptr, false);
        FUZZ_CHECK(back.is_string() && back == text);
    }

    // The record as the relay fills it, with and without the escaped body,
    // and with an address that may not be text.
    const std::string url(bytes.substr(0, 64));
    checkJson({200, text, url, std::nullopt}, isUtf8(url));
    checkJson({200, text, url, streamed.escaped}, isUtf8(url) && streamed.escaped);
    checkJson({0, std::string(bytes), "http://a.example/", std::nullopt}, isUtf8(bytes));
    return 0;
}
