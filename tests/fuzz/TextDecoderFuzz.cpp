// A response's bytes on their way to the page: decoded as UTF-8, else as
// GB18030, then written into the result record's JSON. Whatever the server
// sends, the page gets UTF-8 and JSON that reads back as what was decoded.

#include "FuzzSupport.h"
#include "net/NetResult.h"
#include "net/TextDecoder.h"

#include <nlohmann/json.hpp>

using namespace korvel;
using namespace korvel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = fuzz::text(data, size);
    const auto text = TextDecoder::decode(bytes);
    FUZZ_CHECK(isUtf8(text));
    FUZZ_CHECK(TextDecoder::isUtf8(bytes) == isUtf8(bytes));
    if (isUtf8(bytes))
        FUZZ_CHECK(text == bytes);
    if (const auto gb = TextDecoder::fromGb18030(bytes))
        FUZZ_CHECK(isUtf8(*gb));

    const NetResult result{static_cast<int64_t>(size) - 100, text,
                           std::string(bytes.substr(0, 64))};
    const auto json = result.json();
    FUZZ_CHECK(isUtf8(json));
    const auto back = nlohmann::json::parse(json, nullptr, false);
    FUZZ_CHECK(back.is_object() && back.size() == 3);
    if (isUtf8(result.url)) {
        FUZZ_CHECK(back["status"] == result.status);
        FUZZ_CHECK(back["body"] == result.body);
        FUZZ_CHECK(back["url"] == result.url);
    } else {
        // Not text: the fixed record, never bytes half-escaped.
        FUZZ_CHECK(json == R"({"status":0,"body":"","url":""})");
    }
    return 0;
}
