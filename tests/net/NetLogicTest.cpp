// The parts of the relay that need no network: URL composition, the request
// plan's headers and body, decoding, the JSON writer and the result record.

#include "net/CookieHeader.h"
#include "net/JsonText.h"
#include "net/NetResult.h"
#include "net/RequestPlan.h"
#include "net/ResponseText.h"
#include "net/TextDecoder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace korvel;
using Header = RequestPlan::Header;

namespace {

// The base has neither a path nor a closing slash, and many expectations below rest on that. A
// path is joined straight onto it, so "abc" turns the host into jw.testabc and "@evil.test/x"
// turns jw.test into user info.
constexpr const char* kBase = "http://jw.test";
// This and kAccept are compared whole with the plan's own defaults, so a change to either default
// has to be made here as well.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Linux; Android 13) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/131.0.0.0 Mobile Safari/537.36";
constexpr const char* kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

// Builds a plan for the fixed path "/x" on kBase. The arguments are in a different order from the
// constructor's: body and headers come first because most tests vary just those, and the method
// comes last. An empty method is passed on as it is, which lets a test reach the plan's own
// default.
RequestPlan plan(const std::string& body, const std::string& headers,
                 const std::string& referer = "", const std::string& method = "POST") {
    return RequestPlan(kBase, method, "/x", body, referer, headers);
}

// The result JSON as nlohmann's writer makes it: the relay's output must be
// the same text.
std::string referenceJson(int64_t status, const std::string& body, const std::string& url) {
    // The strict handler makes dump() throw on a body or address that is not UTF-8. The catch then
    // gives the fixed record, so a status of 200 comes back as 0.
    try {
        // The ordered type keeps status, body, url in the order written. Plain nlohmann::json
        // sorts its keys, which would put body first and break the comparison of texts.
        const nlohmann::ordered_json object = {{"status", status}, {"body", body}, {"url", url}};
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception&) {
        return R"({"status":0,"body":"","url":""})";
    }
}

// Texts that test a JSON writer and a UTF-8 check: every control character,
// the line separators, each form of invalid UTF-8, cut characters.
std::vector<std::string> trickyTexts() {
    // Built one char at a time because the first control character is NUL, which would end a
    // string made from a plain literal. DEL and the slash, added after the loop, are characters
    // that nlohmann writes without an escape.
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        controls += static_cast<char>(c);
    controls += "\x7f\"\\/";
    // Valid and invalid texts are mixed on purpose, and the tests ask TextDecoder which is which.
    // The entry with a NUL inside gives its length, 4 + 1 + 7 = 12, or the literal would stop at
    // "nul ".
    return {
        "",
        controls,
        "line \u2028 paragraph \u2029 end",
        "4-byte \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF and noncharacters \xEF\xBF\xBE \xEF\xBF\xBF",
        std::string("nul \0 inside", 12),
        "中文 '单' \"双\" </script>",
        "\x80",                          // a lone continuation byte
        "\xff\xfe",                      // never in UTF-8
        "\xC0\x80",                      // overlong NUL
        "\xC1\xBF",                      // overlong ASCII
        "\xE0\x80\xAF",                  // overlong 3-byte
        "\xF0\x80\x80\xAF",              // overlong 4-byte
        "\xED\xA0\x80",                  // a high surrogate (CESU)
        "\xED\xB0\x80",                  // a low surrogate
        "\xED\xA0\xBD\xED\xB8\x80",      // a surrogate pair, CESU-8
        "\xED\x9F\xBF",                  // U+D7FF, just below them: valid
        "\xF4\x90\x80\x80",              // past U+10FFFF
        "\xF5\x80\x80\x80",              // a lead byte past U+10FFFF
        "cut at the end \xE4\xB8",       // half of 中
        "cut inside \xE4\xB8 then more", // half of 中, then ASCII
        "\xF0\x9F\x98",                  // three quarters of an emoji
        "\xd6\xd0\xce\xc4",              // GB18030 中文
        "\x81\x30\x81\x30",              // a four-byte GB18030 sequence
        std::string(100, 'a') + "\"" + std::string(40, '\x01') + "中", // long runs
    };
}

} // namespace

TEST(RequestPlan, ComposesUrlsAgainstTheBase) {
    const struct {
        const char *text, *url;
    } cases[] = {
        {"https://other.test/a?b=1", "https://other.test/a?b=1"},
        {"http://other.test", "http://other.test"},
        {"/jsxsd/main", "http://jw.test/jsxsd/main"},
        {"", "http://jw.test"},
        {"abc", "http://jw.testabc"}, // no separator is inserted
        {"HTTPS://other.test/",
         "http://jw.testHTTPS://other.test/"}, // scheme test is case-sensitive
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequestPlan::compose(kBase, c.text), c.url) << c.text;
}

TEST(RequestPlan, AcceptsOnlyUsableHttpUrls) {
    // A raw space refuses the address instead of becoming %20, and so do CR and LF in the next
    // case, since either would break up the request line.
    EXPECT_EQ(RequestPlan::requestUri("http://jw.test/a b"), std::nullopt);
    EXPECT_EQ(RequestPlan::requestUri("http://jw.test/a\r\nX: 1"), std::nullopt);
    EXPECT_EQ(RequestPlan::requestUri("http://"), std::nullopt);
    EXPECT_EQ(RequestPlan::requestUri("ftp://jw.test/"), std::nullopt);
    // Characters past ASCII are escaped byte by byte: 课 is E8 AF BE and 表 is E8 A1 A8 in UTF-8,
    // which gives six escapes. The "?" and "=" keep their meaning and stay raw.
    EXPECT_EQ(RequestPlan::requestUri("http://jw.test/课表?q=1"),
              "http://jw.test/%E8%AF%BE%E8%A1%A8?q=1");
    // An escape already in the address is kept: "%20" must not come out as "%2520". The port stays
    // too.
    EXPECT_EQ(RequestPlan::requestUri("https://h.test:8443/p?a=%20"),
              "https://h.test:8443/p?a=%20");

    const RequestPlan bad(kBase, "GET", "http://bad host/", "", "", "");
    EXPECT_FALSE(bad.urlAccepted());
    // The rejection is an ordinary result record with status 0, a body that starts with "fail",
    // and the address that was refused, so the page can read it like any other answer.
    EXPECT_EQ(bad.rejection().json(),
              R"({"status":0,"body":"fail: 地址不对","url":"http://bad host/"})");
}

TEST(RequestPlan, KeepsRelativePathsOnTheBasesOrigin) {
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"/jsxsd/main", true},
        {"", true},
        {"?q=1", true},
        {"#top", true},
        {"https://other.test/", true}, // absolute: goes where it says
        {"abc", false},                // the host would be jw.testabc
        {".evil.test/x", false},
        {"@evil.test/x", false}, // the base would be user info
        {":@evil.test/x", false},
        {":8080/x", false},
    };
    for (const auto& c : cases) {
        const RequestPlan p(kBase, "GET", c.path, "", "", "");
        EXPECT_EQ(p.urlAccepted(), c.accepted) << c.path;
        // url() gives the composed address for refused paths as well, which is what a rejection
        // reports.
        EXPECT_EQ(p.url(), RequestPlan::compose(kBase, c.path)) << c.path;
    }
    EXPECT_EQ(RequestPlan(kBase, "GET", "abc", "", "", "").rejection().body, "fail: 地址不对");
}

TEST(RequestPlan, DropsThePagesHeadersThatFrameTheRequest) {
    // The names come in mixed case, and Content-Length comes twice with different spellings, so a
    // match by exact spelling would let some through.
    const auto p = plan("a=1", R"({"content-length":"40","HOST":"evil.test","Connection":"close",)"
                               R"("Upgrade":"h2c","Transfer-Encoding":"chunked","TE":"trailers",)"
                               R"("Expect":"100-continue","Keep-Alive":"1","Trailer":"X",)"
                               R"("Proxy-Connection":"x","Content-Length":"41","X-Ok":"fine"})");
    for (const char* name : {"Content-Length", "Host", "Connection", "Upgrade", "Transfer-Encoding",
                             "TE", "Expect", "Keep-Alive", "Trailer", "Proxy-Connection"})
        EXPECT_EQ(p.header(name), std::nullopt) << name;
    EXPECT_EQ(p.header("X-Ok"), "fine");
    // Each named once, as the shell spells it.
    EXPECT_EQ(p.refusedHeaders(),
              (std::vector<std::string_view>{"Content-Length", "Host", "Connection", "Upgrade",
                                             "Transfer-Encoding", "TE", "Expect", "Keep-Alive",
                                             "Trailer", "Proxy-Connection"}));
    // Names are matched whole: "X-Content-Length" ends with a refused name and "Hosted" begins
    // with one, yet neither is refused.
    EXPECT_TRUE(plan("", R"({"X-Content-Length":"1","Hosted":"x"})").refusedHeaders().empty());
}

TEST(RequestPlan, SendsOnlyTheShellsHeadersToAnotherOrigin) {
    // The page sets its own User-Agent, a token and a cookie here. For another origin the shell's
    // User-Agent comes back and the token and cookie are left out, while the Content-Type stays
    // because it describes the body. The ticket in the referer goes too, as just the origin is
    // sent.
    const auto p = plan("{}",
                        R"({"User-Agent":"Probe/1","X-Token":"t","Cookie":"a=1",)"
                        R"("Content-Type":"application/json"})",
                        "/from?ticket=1");
    EXPECT_EQ(p.foreignHeaders(), (std::vector<Header>{{"User-Agent", kUserAgent},
                                                       {"Accept-Language", "zh-CN,zh;q=0.9"},
                                                       {"Accept", kAccept},
                                                       {"Referer", "http://jw.test/"},
                                                       {"Content-Type", "application/json"}}));
    // Three are left: User-Agent, Accept-Language and Accept. With no body and no referer there is
    // neither a Content-Type nor a Referer.
    EXPECT_EQ(plan("", R"({"X-Token":"t"})").foreignHeaders().size(), 3u);
    // The referer's origin only; one that is no web address is left out.
    const struct {
        const char *referer, *sent;
    } referers[] = {
        {"https://other.test:8443/a/b?c#d", "https://other.test:8443/"},
        {"https://[::1]:443/x", "https://[::1]/"},
        {"http://user:pw@jw.test:80/x", "http://jw.test/"},
        {":x", nullptr}, // http://jw.test:x, no port
    };
    // An origin leaves out the user info and a port that is its scheme's default: 443 goes for
    // https and 80 for http, while 8443 stays.
    for (const auto& r : referers) {
        const auto sent = plan("", "", r.referer).foreignHeaders();
        const auto it = std::find_if(sent.begin(), sent.end(),
                                     [](const Header& h) { return h.name == "Referer"; });
        if (r.sent) {
            // This has to be an ASSERT, as the next line reads through the iterator and must not
            // run when it is the end.
            ASSERT_NE(it, sent.end()) << r.referer;
            EXPECT_EQ(it->value, r.sent) << r.referer;
        } else {
            EXPECT_EQ(it, sent.end()) << r.referer;
        }
    }
}

TEST(RequestPlan, SetsTheFixedHeadersInOrder) {
    const auto withReferer = plan("", "", "/index");
    // Vectors are compared element by element, so the order of the headers is checked along with
    // their values.
    EXPECT_EQ(withReferer.headers(), (std::vector<Header>{{"User-Agent", kUserAgent},
                                                          {"Accept-Language", "zh-CN,zh;q=0.9"},
                                                          {"Accept", kAccept},
                                                          {"Referer", "http://jw.test/index"}}));
    // An empty body means no body at all, not a body of length zero.
    EXPECT_EQ(withReferer.body(), std::nullopt);
    // The referer is composed, not validated.
    EXPECT_EQ(plan("", "", "not a url").header("referer"), "http://jw.testnot a url");
    EXPECT_EQ(plan("", "").headers().size(), 3u);
}

TEST(RequestPlan, AppliesThePagesHeaders) {
    const auto p = plan("", R"({"X-Token":"abc","user-agent":"Probe/1","X-Num":42,"X-Neg":-7.0,
                              "X-Float":1.5,"X-Bool":true,"X-Obj":{"a":1},"X-Null":null})");
    EXPECT_EQ(p.header("User-Agent"), "Probe/1");
    EXPECT_EQ(p.headers()[0].name, "user-agent"); // replaced in place, spelled as the page wrote it
    EXPECT_EQ(p.header("x-token"), "abc");
    EXPECT_EQ(p.header("X-Num"), "42");
    // The JSON number is -7.0, a floating-point value. A whole number is written without its
    // fraction, unlike nlohmann's dump(), which would give "-7.0".
    EXPECT_EQ(p.header("X-Neg"), "-7");
    EXPECT_EQ(p.header("X-Float"), "1.5");
    EXPECT_EQ(p.header("X-Bool"), "true");
    EXPECT_EQ(p.header("X-Obj"), R"({"a":1})");
    // A null member is sent as the text "null"; it does not remove or skip the header.
    EXPECT_EQ(p.header("X-Null"), "null");
}

TEST(RequestPlan, IgnoresUnusableHeaderText) {
    // Broken JSON and valid JSON that is not an object are treated alike: the request still goes
    // out, as if the page had given no headers.
    for (const char* headers : {"", "[1,2]", "42", "\"text\"", "{not json", "null"}) {
        const auto p = plan("a=1", headers);
        // Four are the three fixed headers and the form Content-Type that a non-empty body brings.
        EXPECT_EQ(p.headers().size(), 4u) << headers;
        EXPECT_EQ(p.header("Content-Type"), "application/x-www-form-urlencoded") << headers;
    }
}

TEST(RequestPlan, RefusesHeaderValuesNestedTooDeeply) {
    // Makes a value exactly `depth` levels deep: depth 2 gives [[]] for arrays and {"a":{"a":1}}
    // for objects.
    const auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        // An object member needs a value. Without it the whole header text would be invalid JSON,
        // and X-Ok would be lost for a reason this test is not about.
        if (open != "[")
            text += "1"; // the innermost member's value
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    // About 100 KB of page text, 50,000 levels deep: refused, not a crash;
    // the other members still apply.
    for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
        const auto deep = nested(50'000, open, close);
        const auto p = plan("", R"({"X-Deep":)" + deep + R"(,"X-Ok":"fine"})");
        EXPECT_EQ(p.header("X-Deep"), std::nullopt);
        EXPECT_EQ(p.header("X-Ok"), "fine");
    }
    // Ordinary nesting is written back as compact JSON, as before.
    const auto p = plan("", R"({"X-Nest":{"a":[1,[2,{"b":null}]],"c":"d"},"X-List":[[[[]]]]})");
    EXPECT_EQ(p.header("X-Nest"), R"({"a":[1,[2,{"b":null}]],"c":"d"})");
    EXPECT_EQ(p.header("X-List"), "[[[[]]]]");
    // The limit lies between these two lines: a value 32 levels deep is sent and one of 33 is
    // dropped. The object that holds the headers is not part of the count.
    EXPECT_EQ(plan("", R"({"X":)" + nested(32, "[", "]") + "}").header("X"), nested(32, "[", "]"));
    EXPECT_EQ(plan("", R"({"X":)" + nested(33, "[", "]") + "}").header("X"), std::nullopt);
}

TEST(RequestPlan, DropsHeadersThatCouldSplitTheRequest) {
    // In a raw string the \r\n is a JSON escape, so it becomes a real CR and LF when the plan
    // parses the text. The header is then dropped whole, not cut at the line end.
    const auto p =
        plan("", R"({"X-A":"1\r\nX-Injected: 2","Bad Name":"v","X-B:":"v","X-Ok":"fine"})");
    EXPECT_EQ(p.header("X-A"), std::nullopt);
    EXPECT_EQ(p.header("X-Injected"), std::nullopt);
    EXPECT_EQ(p.header("Bad Name"), std::nullopt);
    EXPECT_EQ(p.header("X-B:"), std::nullopt);
    EXPECT_EQ(p.header("X-Ok"), "fine");
}

TEST(RequestPlan, DecidesBodyAndContentType) {
    const struct {
        const char *body, *headers;
        std::optional<std::string> sentBody, type;
    } cases[] = {
        {"a=1&b=2", "", "a=1&b=2", "application/x-www-form-urlencoded"},
        {"{\"a\":1}", R"({"CONTENT-type":"application/json"})", "{\"a\":1}", "application/json"},
        {"", R"({"Content-Type":"application/json"})", std::nullopt, "application/json"},
        {"", "", std::nullopt, std::nullopt},
        {"中文=值", "", "中文=值", "application/x-www-form-urlencoded"},
        // A type the page gave that cannot be sent leaves the form's.
        {"a=1", R"({"Content-Type":"application/json\n/x"})", "a=1",
         "application/x-www-form-urlencoded"},
    };
    // A missing body or type is nullopt, which differs from an empty string. In the third case
    // nothing is sent as a body, yet the page's Content-Type still is.
    for (const auto& c : cases) {
        const auto p = plan(c.body, c.headers);
        EXPECT_EQ(p.body(), c.sentBody) << c.body << " " << c.headers;
        EXPECT_EQ(p.header("content-type"), c.type) << c.body << " " << c.headers;
    }
}

TEST(RequestPlan, KeepsTheMethodAsWrittenAndRefusesNonTokens) {
    EXPECT_EQ(plan("", "", "", "").method(), "GET");
    // The method's case is kept, as HTTP methods are case-sensitive.
    EXPECT_EQ(plan("", "", "", "post").method(), "post");
    EXPECT_TRUE(plan("", "", "", "PROPFIND").methodAccepted());
    // Spaces, line ends and parentheses are not token characters. The path "/x" is fine here, so
    // the rejection can come from the method alone.
    for (const char* method : {"GET /evil HTTP/1.1\r\n", "PO ST", "G(E)T"}) {
        const auto p = plan("", "", "", method);
        EXPECT_FALSE(p.methodAccepted()) << method;
        EXPECT_EQ(p.rejection().body, "fail: 请求方法不对");
    }
}

TEST(TextDecoder, DecodesUtf8ThenGb18030ElseNothing) {
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"中文 UTF-8", "中文 UTF-8"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"\xd6\xd0\xce\xc4", "中文"},     // GBK / GB18030
        {"\x81\x30\x81\x30", "\xc2\x80"}, // a four-byte GB18030 sequence (U+0080)
        {"\xff\xfe\xfd", ""},             // neither
        {"\xd6", ""},                     // a truncated lead byte
        {"ok \xd6\xd0 then \xff", ""},    // one bad byte fails the whole attempt
    };
    // UTF-8 is tried first, then GB18030. D6 D0 fails as UTF-8, because D6 must be followed by a
    // byte from 80 to BF, and is then read as 中. When both fail the result is empty, the same as
    // for an empty body.
    for (const auto& c : cases)
        EXPECT_EQ(TextDecoder::decode(c.bytes), c.text) << c.bytes;
}

TEST(NetResult, JsonRoundTripsAndFallsBack) {
    const NetResult tricky{200, "quote \" backslash \\ newline \n 中文 \u2028 \x01",
                           "http://h.test/?a=\"1\""};
    const auto parsed = nlohmann::json::parse(tricky.json());
    EXPECT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed["status"], 200);
    EXPECT_EQ(parsed["body"], tricky.body);
    EXPECT_EQ(parsed["url"], tricky.url);
    // The line end in the body has to be written as an escape, and the record has no line breaks
    // of its own.
    EXPECT_EQ(tricky.json().find('\n'), std::string::npos); // compact

    // One bad byte in the address is enough to replace the whole record, so the good status and
    // body are given up with it.
    const NetResult broken{200, "ok", "http://h.test/\xff"};
    EXPECT_EQ(broken.json(), R"({"status":0,"body":"","url":""})");
}

TEST(JsonText, WritesWhatNlohmannWritesAndRefusesWhatIsNotUtf8) {
    for (const auto& text : trickyTexts()) {
        // The "x" shows that the writer appends to what is there, and that after a refusal the
        // string is left as it was.
        std::string out = "x";
        const bool written = JsonText::appendWhole(out, text);
        EXPECT_EQ(written, TextDecoder::isUtf8(text)) << text;
        if (written) {
            const auto dumped = nlohmann::json(text).dump();
            // dump() adds the surrounding quotes, which the writer does not, so one character is
            // cut from each end.
            EXPECT_EQ(out, "x" + dumped.substr(1, dumped.size() - 2)) << text;
            // The ASCII style: only ASCII, and the same string read back.
            std::string ascii;
            const auto scan = JsonText::append(ascii, text, false, true);
            // Both parts are needed: the text must be valid and must also have been used up to its
            // end.
            EXPECT_TRUE(scan.valid && scan.used == text.size()) << text;
            // The cast matters where char is signed: a byte such as E4 would be negative there and
            // pass as below 0x80.
            EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x80;
            })) << text;
            EXPECT_EQ(nlohmann::json::parse("\"" + ascii + "\""), text) << text;
        } else {
            EXPECT_EQ(out, "x") << text; // nothing half-written
        }
        // The whole record, as the page gets it.
        EXPECT_EQ(NetResult({200, text, "http://h.test/"}).json(),
                  referenceJson(200, text, "http://h.test/"))
            << text;
    }
}

TEST(ResponseText, PiecesGiveWhatTheWholeBodyGives) {
    auto bodies = trickyTexts();
    // Long UTF-8 that turns out not to be at its very end, and the other way;
    // pieces with few characters past ASCII (written as escapes) and many.
    bodies.push_back(std::string(3000, 'a') + "中文" + "\xd6\xd0");
    // The first of these long bodies looks like UTF-8 for 3006 bytes before D6 D0 shows it is not,
    // so what was taken as UTF-8 has to be read again as GB18030. This one fails as UTF-8 from its
    // first bytes.
    bodies.push_back("\xd6\xd0" + std::string(3000, 'a'));
    bodies.push_back(std::string(4000, 'a') + "中😀é" + std::string(5000, '\x01') + "中文中文中文");
    for (const auto& body : bodies) {
        // Small pieces cut characters at every place: 中 is three bytes and 😀 four, so with pieces
        // of one byte no such character arrives whole. At 4096 the last body, 9027 bytes long,
        // comes in three pieces, and its last 18 bytes are all Chinese text.
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{4096}}) {
            ResponseText text;
            text.reserve(body.size());
            // For the empty body the loop does not run, so finish() is also tested with nothing
            // appended.
            for (size_t at = 0; at < body.size(); at += piece)
                text.append(std::string_view(body).substr(at, piece));
            auto got = text.finish();
            const auto decoded = TextDecoder::decode(body);
            EXPECT_EQ(got.text, decoded) << body << " in pieces of " << piece;
            // Either style, or both mixed: the same JSON value.
            NetResult result{200, got.text, "http://h.test/", std::move(got.escaped)};
            const auto reference =
                nlohmann::json::parse(referenceJson(200, decoded, "http://h.test/"));
            EXPECT_EQ(nlohmann::json::parse(result.json()), reference)
                << body << " in pieces of " << piece;
            EXPECT_EQ(nlohmann::json::parse(result.takeJson()), reference)
                << body << " in pieces of " << piece;
        }
    }
}

TEST(CookieHeader, ReadsNamesAndJoins) {
    using Names = std::set<std::string>;
    EXPECT_EQ(CookieHeader::names("a=1; b=2;c = 3"), (Names{"a", "b", "c"}));
    // The name ends at the first "=", so the value here is "x=y". A part without "=" does not give
    // its text as a name: "lone" is absent, and the set holds one empty name instead.
    EXPECT_EQ(CookieHeader::names(" JSESSIONID=x=y ;; lone ;"), (Names{"JSESSIONID", ""}));
    EXPECT_EQ(CookieHeader::names(""), Names{});
    EXPECT_EQ(CookieHeader::join("a=1", "b=2"), "a=1; b=2");
    // The separator is written between two non-empty sides only, so joining with nothing leaves no
    // stray "; " at either end.
    EXPECT_EQ(CookieHeader::join("", "b=2"), "b=2");
    EXPECT_EQ(CookieHeader::join("a=1", ""), "a=1");
}
