// The built program as the web app's developers run it: the trace on
// stderr with sizes and never secrets, and silence when nothing is asked.

#include "ProgramRun.h"
#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>

using namespace korvel;
using namespace korvel::test;

namespace {

// Texts the page hands over that must never reach the trace.
constexpr const char* kPassword = "PW-trace-7Q9z";
// The lengths of these texts are written into the trace patterns below, so changing one means
// changing its number too: this one has 15 characters and appears there as 15.
constexpr const char* kCookieValue = "COOKIE-v4lue-XY";
constexpr const char* kWebCookieValue = "WEBCOOKIE-v4lue-Z";
constexpr const char* kRequestBody = "BODY-s3cret-77";
constexpr const char* kQueryToken = "QUERY-s3cret";
constexpr const char* kAnswerBody = "RESULT-s3cret";

// Runs the built program on a page written for the test and learns the outcome through a local
// server. The page calls report(), the request reaches receive(), and report_ being set is what
// ends the run.
class DevToolsProgramTest : public ::testing::Test {
  protected:
    DevToolsProgramTest()
        : server_([this](SoupServerMessage* msg, const char* path) { receive(msg, path); }) {}

    // The page's script is `body`; it calls report(text) once when done.
    std::string writePage(const std::string& body) {
        // The page and the server have different origins; no-cors lets the request go out although
        // the page cannot read the answer. encodeURIComponent keeps characters such as & and = in
        // the text from splitting the query.
        dir_.write("web/index.html", "<!doctype html><meta charset=utf-8><p>page<script>\n"
                                     "function report(t) { fetch('" +
                                         server_.url("/report") +
                                         "?r=' + encodeURIComponent(t), {mode: 'no-cors'}); }\n" +
                                         body + "\n</script>");
        return dir_.path() + "/web";
    }

    ProgramOutput
    runUntilReported(std::vector<std::string> args,
                     const std::vector<std::pair<std::string, std::string>>& set = {}) {
        // A test may run the program several times. A report left from the previous run would end
        // the next one at once and pass for its result.
        report_.reset();
        // Once the report is in, runProgram sends SIGTERM, so the checks below are about how the
        // program ends when asked to, not about its leaving by itself.
        auto output = runProgram(
            KORVEL_BINARY, args, dir_.path(), [this] { return report_.has_value(); },
            std::chrono::seconds(60), {}, set);
        EXPECT_TRUE(report_.has_value()) << output.err;
        EXPECT_TRUE(output.exited);
        EXPECT_EQ(output.status, 0) << output.err;
        return output;
    }

    std::string server(const std::string& path) const { return server_.url(path); }
    const std::optional<std::string>& report() const { return report_; }
    const std::string& dir() const { return dir_.path(); }

  private:
    void receive(SoupServerMessage* msg, const char* path) {
        // The relay answers the page's own request and returns before report_ is touched, so that
        // request cannot end the run too early.
        if (std::string(path) == "/relay") {
            soup_server_message_set_status(msg, 200, nullptr);
            // The body is a constant that lasts as long as the program, so the server may use it
            // without a copy.
            soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, kAnswerBody,
                                             strlen(kAnswerBody));
            return;
        }
        // Every path but /relay counts as a report.
        soup_server_message_set_status(msg, 204, nullptr);
        // The query is null when the address has none, and then there are no parameters to look up
        // or release.
        const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
        GHashTable* params =
            query ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_WWW_FORM, nullptr) : nullptr;
        const char* text =
            params ? static_cast<const char*>(g_hash_table_lookup(params, "r")) : nullptr;
        // Copied before the table is released, since text points into it. A report without r is
        // kept as an empty text, so that it still ends the run.
        report_ = text ? text : "";
        if (params)
            g_hash_table_unref(params);
    }

    TempDir dir_;
    LocalServer server_;
    std::optional<std::string> report_;
};

// Keeps only the trace's own lines, so that other output on stderr does not get in the way of the
// patterns.
std::vector<std::string> traceLines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("korvel-trace "))
            lines.push_back(line);
    return lines;
}

// The pattern has to cover the whole rest of the line, so anything extra at the end makes it fail.
// With the pattern "call dark args=\[\] answer=1B ok [0-9]+us" a line such as "korvel-trace
// 12.345678 call dark args=[] answer=1B ok 85us" matches.
bool hasLine(const std::vector<std::string>& lines, const std::string& pattern) {
    const std::regex re("korvel-trace [0-9]+\\.[0-9]{6} " + pattern);
    for (const auto& line : lines)
        if (std::regex_match(line, re))
            return true;
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// Sends a different marked text through each way a secret can travel: a saved pair, two kinds of
// cookie, a query, a request body and the answer to it. The trace must show their sizes while none
// of the texts turns up in the output.
TEST_F(DevToolsProgramTest, TheTraceShowsEveryCallWithSizesAndNoSecret) {
    const std::string relay = server("/relay");
    // The callback is set before Android.req is called, so the result finds it in place. It clears
    // the pair and reports last, so every call is over when the run ends.
    const auto web =
        writePage(std::string(R"js(
        const r = {};
        r.save = Android.saveCred('trace-user', ')js") +
                  kPassword + R"js(');
        r.load = Android.loadCred();
        r.put = Android.putCookie('http://127.0.0.1/', 'tk', ')js" +
                  kCookieValue + R"js(', '', '/');
        r.putWeb = Android.putWebCookie('http://127.0.0.1/', 'wk', ')js" +
                  kWebCookieValue + R"js(');
        window.__nativeDone = function (id, text) {
          r.id = id;
          r.status = JSON.parse(text).status;
          r.clear = Android.clearCred();
          report(JSON.stringify(r));
        };
        Android.req(7, 'POST', ')js" +
                  relay + "?token=" + kQueryToken + "', '" + kRequestBody + R"js(', '');
    )js");
    const auto output = runUntilReported({"--trace", "--web", web});
    // An assertion, since the report is dereferenced below.
    ASSERT_TRUE(report());
    // The page got what it asked for: the trace changes nothing.
    EXPECT_NE(
        report()->find(std::string("\"load\":\"{\\\"u\\\":\\\"trace-user\\\",\\\"p\\\":\\\"") +
                       kPassword),
        std::string::npos)
        << *report();
    EXPECT_NE(report()->find("\"status\":200"), std::string::npos) << *report();

    const auto lines = traceLines(output.err);
    const auto all = joined(lines);
    // The numbers are argument lengths: "trace-user" has 10 characters and the password 13. The
    // answer has no bytes because a successful save answers with an empty string.
    EXPECT_TRUE(hasLine(lines, R"(call saveCred args=\[10,13\] answer=0B ok [0-9]+us)")) << all;
    EXPECT_TRUE(hasLine(lines, R"(call loadCred args=\[\] answer=[0-9]+B ok [0-9]+us)")) << all;
    // The address has 17 characters, the name 2, the value 15, the empty argument 0 and the path
    // "/" 1.
    EXPECT_TRUE(hasLine(lines, R"(call putCookie args=\[17,2,15,0,1\] answer=[0-9]+B ok [0-9]+us)"))
        << all;
    EXPECT_TRUE(hasLine(lines, R"(call putWebCookie args=\[17,2,17\] answer=[0-9]+B ok [0-9]+us)"))
        << all;
    // The address appears without its query, which is only counted: "?" is 1, "token=" is 6 and
    // the token is 12, together 19. The dots of the address are escaped so that they match only
    // dots.
    EXPECT_TRUE(hasLine(lines, "request #7 POST " +
                                   std::regex_replace(relay, std::regex("[.]"), "\\.") +
                                   " query=19B body=14B headers=0B"))
        << all;
    // The 13 bytes are the relay's answer body; the answer handed to the page wraps it in JSON, so
    // its size is left open.
    EXPECT_TRUE(hasLine(lines, R"(result #7 status=200 ok body=13B answer=[0-9]+B [0-9]+us)"))
        << all;
    EXPECT_TRUE(hasLine(lines, R"(call clearCred args=\[\] answer=[0-9]+B ok [0-9]+us)")) << all;

    for (const char* secret :
         {kPassword, kCookieValue, kWebCookieValue, kRequestBody, kQueryToken, kAnswerBody}) {
        // Looks through all of stderr, not just the trace lines, so a secret in any other message
        // is found as well.
        EXPECT_EQ(output.err.find(secret), std::string::npos) << secret;
        EXPECT_EQ(output.out.find(secret), std::string::npos) << secret;
    }
}

TEST_F(DevToolsProgramTest, TheVariableTurnsTheTraceOnToo) {
    const auto web = writePage("report(Android.dark());");
    // Runs without --trace, so the variable alone must bring out the line.
    const auto output = runUntilReported({"--web", web}, {{"KORVEL_TRACE", "1"}});
    EXPECT_TRUE(hasLine(traceLines(output.err), R"(call dark args=\[\] answer=1B ok [0-9]+us)"))
        << output.err;
}

// Compares the whole of both streams, so even a warning from a library makes this fail.
TEST_F(DevToolsProgramTest, APlainRunPrintsNothing) {
    const auto web = writePage("report(Android.dark() + Android.credState());");
    const auto output = runUntilReported({"--web", web});
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
}

TEST_F(DevToolsProgramTest, AScreenshotRunPrintsOnlyWhereThePictureIs) {
    const auto web = writePage("");
    const std::string shot = dir() + "/shot.png";
    // There is no condition to wait for, as the page never reports: the program has to end by
    // itself once the picture is saved, within 90 seconds.
    const auto output = runProgram(KORVEL_BINARY, {"--web", web, "--screenshot", shot}, dir(),
                                   nullptr, std::chrono::seconds(90));
    EXPECT_TRUE(output.exited);
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.out, "Screenshot saved to " + shot + "\n");
    EXPECT_EQ(output.err, "");
}

TEST_F(DevToolsProgramTest, DarkSaysWhatTheWindowShows) {
    // The page reports what the shell says beside what the engine renders.
    const auto web = writePage(
        "report(Android.dark() + ' ' + matchMedia('(prefers-color-scheme: dark)').matches);");
    const struct {
        const char* theme; // GTK_THEME; nullptr: not set
        const char* seen;
    } cases[] = {
        {nullptr, "false false"},
        {"Adwaita:dark", "true true"},
        {"Adwaita", "false false"},
    };
    // Each theme gets a fresh run of the program, since the variable is handed over at its start.
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> set;
        if (c.theme)
            set.emplace_back("GTK_THEME", c.theme);
        runUntilReported({"--web", web}, set);
        // A missing report is compared as an empty text, so it fails as a plain mismatch and the
        // next theme is still tried.
        EXPECT_EQ(report().value_or(""), c.seen) << (c.theme ? c.theme : "(none)");
    }
}

// The width and height a PNG file's header gives.
std::pair<uint32_t, uint32_t> pngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A PNG starts with an 8-byte signature, then the first chunk's length and type at 4 bytes
    // each, so the width begins at byte 16 and the height at byte 20.
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // Reads four bytes, highest first: 00 00 01 86 gives 256 + 134 = 390. Each byte is widened
    // before the shift, because shifting a plain int by 24 could run into its sign bit.
    const auto at = [&](int i) {
        return uint32_t(header[i]) << 24 | uint32_t(header[i + 1]) << 16 |
               uint32_t(header[i + 2]) << 8 | uint32_t(header[i + 3]);
    };
    // A missing file or one shorter than 24 bytes leaves the stream failed, and the size 0 by 0
    // matches no expectation.
    return in ? std::pair{at(16), at(20)} : std::pair{0u, 0u};
}

TEST_F(DevToolsProgramTest, TheScreenshotIsAtTheDisplaysScale) {
    const auto web = writePage("");
    // Each on a display of its own, tall enough for the window at twice the
    // scale, as a HiDPI screen would be.
    for (const auto& [scale, size] :
         {std::pair{"1", std::pair{390u, 844u}}, std::pair{"2", std::pair{780u, 1688u}}}) {
        // The scale is part of the name, so the second run cannot be judged by the first one's
        // picture.
        const std::string shot = dir() + "/shot-" + scale + ".png";
        const auto output =
            runProgram("xvfb-run",
                       {"-a", "-s", "-screen 0 1600x1800x24", KORVEL_BINARY, "--web", web,
                        "--screenshot", shot},
                       dir(), nullptr, std::chrono::seconds(90), {}, {{"GDK_SCALE", scale}});
        // Stops here when the run failed, with its stderr as the message, before a picture that
        // may not exist is measured.
        ASSERT_EQ(output.status, 0) << output.err;
        EXPECT_EQ(pngSize(shot), size) << "GDK_SCALE=" << scale;
    }
}

} // namespace

int main(int argc, char** argv) {
    usePrivateDirectories();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
