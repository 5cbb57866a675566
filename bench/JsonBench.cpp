// Prints what writing one relayed result as JSON costs with three writers:
// nlohmann's (the relay's writer until it had its own), RapidJSON's, and
// the relay's own single-pass JsonText, on texts of 1 MiB.

#include "net/JsonText.h"
#include "net/NetResult.h"
#include "net/TextDecoder.h"

#include <nlohmann/json.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

using namespace korvel;

namespace {

constexpr size_t kSize = 1024 * 1024;

// Adds whole lines only, then pads with 'x' to exactly `kSize` bytes, so no multi-byte character
// is cut and the text stays valid UTF-8 for the strict writers. The 15-byte "中文课程表" fits 69,905
// times (1,048,575 bytes) and one 'x' follows. `line` must not be empty, or the loop would never
// end.
std::string repeat(const std::string& line) {
    std::string text;
    while (text.size() + line.size() <= kSize)
        text += line;
    text.append(kSize - text.size(), 'x');
    return text;
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds both become milliseconds: 2 s and 500,000 ns give 2000.5.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The median processor time of this thread over runs of `task`, in
// milliseconds: unlike the time on the clock, not stretched while other
// processes have the machine.
double medianMs(const std::function<void()>& task) {
    std::vector<double> runs;
    for (int i = 0; i < 25; ++i) {
        const double start = threadCpuMs();
        task();
        runs.push_back(threadCpuMs() - start);
    }
    std::sort(runs.begin(), runs.end());
    // With 25 sorted runs this is index 12, with twelve runs on either side, so a few slow ones
    // don't move the figure.
    return runs[runs.size() / 2];
}

std::string withNlohmann(const std::string& body) {
    // The ordered type keeps the keys as inserted; the plain one would sort them, and the byte
    // comparison with JsonText in `main` depends on their order.
    const nlohmann::ordered_json object = {
        {"status", 200}, {"body", body}, {"url", "http://127.0.0.1/large"}};
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

std::string withRapidJson(const std::string& body) {
    rapidjson::StringBuffer buffer;
    // Leaves an eighth for escapes and 64 bytes for the rest: 1,179,712 bytes for a 1 MiB body.
    // The control characters need more, as each 5-byte line becomes 22, so the buffer grows during
    // that run.
    buffer.Reserve(body.size() + body.size() / 8 + 64);
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                      rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>
        writer(buffer);
    writer.StartObject();
    writer.Key("status");
    writer.Int64(200);
    writer.Key("body");
    // The validating flag makes `String` return false on malformed UTF-8; the result is then empty
    // rather than half an object.
    if (!writer.String(body.data(), static_cast<rapidjson::SizeType>(body.size())))
        return {};
    writer.Key("url");
    writer.String("http://127.0.0.1/large");
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string withJsonText(const std::string& body) {
    return NetResult{200, body, "http://127.0.0.1/large"}.json();
}

} // namespace

int main() {
    const struct {
        const char* what;
        std::string text;
    } texts[] = {
        {"page-like (markup, quotes, Chinese)",
         repeat("<tr><td class=\"c\">课程 \\ 中文</td><td>'x'</td></tr>\n")},
        {"ASCII only", repeat("<p class=x>plain ascii text of a page, nothing to escape</p>")},
        {"Chinese only", repeat("中文课程表")},
        {"control characters", repeat("\x01\x02\x1f\t\n")},
    };
    std::printf("writing one 1 MiB result as JSON (processor time, median of 25), and the check as "
                "UTF-8\n");
    std::printf("%-38s %11s %11s %11s %11s\n", "", "nlohmann", "RapidJSON", "JsonText", "isUtf8");
    for (const auto& t : texts) {
        const std::string reference = withNlohmann(t.text);
        const bool same =
            nlohmann::json::parse(withRapidJson(t.text)) == nlohmann::json::parse(reference) &&
            withJsonText(t.text) == reference;
        // Every timed task adds its result to this volatile, so the compiler can't drop the work
        // as unused.
        volatile size_t sink = 0;
        const double a = medianMs([&] { sink = sink + withNlohmann(t.text).size(); });
        const double b = medianMs([&] { sink = sink + withRapidJson(t.text).size(); });
        const double c = medianMs([&] { sink = sink + withJsonText(t.text).size(); });
        const double d = medianMs([&] { sink = sink + TextDecoder::isUtf8(t.text); });
        std::printf("%-38s %8.2f ms %8.2f ms %8.2f ms %8.2f ms%s\n", t.what, a, b, c, d,
                    same ? "" : "  (outputs differ!)");
    }
    return 0;
}
