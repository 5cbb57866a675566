#include "bridge/Capability.h"
#include "bridge/CommandTable.h"
#include "bridge/RequestMessage.h"
#include "bridge/SyncCall.h"
#include "platform/GObjectPtr.h"
#include "platform/JsLiteral.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <optional>
#include <set>
#include <thread>

using namespace korvel;

namespace {

// Evaluates a literal in a real script engine and gives back the string.
std::string evaluate(const std::string& literal) {
    // Each call gets a context of its own, so an exception from one script cannot show up in the
    // check of the next.
    auto context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
    // A length of -1 reads up to the first NUL, so a literal has to carry a NUL as an escape and
    // not as a raw byte.
    auto value =
        GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), literal.c_str(), -1));
    // A script that fails leaves its exception in the context; the string check then catches a
    // literal that parses but is something else.
    EXPECT_EQ(jsc_context_get_exception(context.get()), nullptr) << literal;
    EXPECT_TRUE(jsc_value_is_string(value.get())) << literal;
    return takeString(jsc_value_to_string(value.get()));
}

const char* kindName(CommandTable::Kind kind) {
    switch (kind) {
    case CommandTable::Kind::Text:
        return "text";
    case CommandTable::Kind::Bool:
        return "bool";
    case CommandTable::Kind::Int:
        return "int";
    case CommandTable::Kind::Fire:
        return "fire";
    case CommandTable::Kind::Local:
        return "local";
    }
    return "";
}

} // namespace

// For malformed input the number of marks matters. In the first such row ff is one stray byte and
// e2 80 one cut character, so two marks. In the second, ed a0 80 spells a surrogate and counts as
// three stray bytes, and f0 9f 98 is one cut character, so four.
TEST(JsLiteral, WritesEachScalarAsTheTableSays) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", R"("")"},
        {"plain 'single' /slash", R"("plain 'single' /slash")"},
        {"tab\tlf\ncr\r", R"("tab\tlf\ncr\r")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {std::string("nul\0!", 5), R"("nul\u0000!")"},
        {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        {"\x7f 中文 \u2027 \u202a", "\"\x7f 中文 \u2027 \u202a\""},
        // Bytes that are not UTF-8: one mark for each stray byte or cut
        // character, as the engine's own decoder writes them.
        {"a\xff\xe2\x80", R"("a\ufffd\ufffd")"},
        {"\xed\xa0\x80\xf0\x9f\x98", R"("\ufffd\ufffd\ufffd\ufffd")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsLiteral(c.in), c.out);
}

// The inputs are all valid UTF-8, since malformed bytes turn into marks and could not come back
// equal.
TEST(JsLiteral, EvaluatesBackToTheInput) {
    const std::string inputs[] = {
        "",
        "{\"status\":200,\"body\":\"line1\\nline2\"}",
        "quote \" backslash \\ newline \n cr \r tab \t",
        "sep \x01 and \x1b esc",
        "u2028 \u2028 u2029 \u2029 in the middle",
        "中文 and emoji \xF0\x9F\x98\x80",
        "</script><script>alert(1)</script>",
    };
    for (const auto& in : inputs)
        EXPECT_EQ(evaluate(jsLiteral(in)), in);
    // Inside a larger script, as the bridge writes results.
    EXPECT_EQ(evaluate("(function(id, s){return s;})(7, " + jsLiteral("a\u2028\"b") + ")"),
              "a\u2028\"b");
}

// Byte 1 separates the pieces after the prefix, and the first piece is the name. Each separator
// opens another argument, so a trailing one adds an empty argument: x with three separators has
// three empty arguments, while dark with none has no arguments.
TEST(SyncCall, SplitsNameAndArguments) {
    const struct {
        std::string text;
        std::string name;
        std::vector<std::string> args;
    } cases[] = {
        {"kvl:dark", "dark", {}},
        {"kvl:", "", {}},
        {"kvl:cookie\x01u\x01", "cookie", {"u", ""}},
        {"kvl:saveCred\x01"
         "a\x01",
         "saveCred",
         {"a", ""}},
        {"kvl:x\x01\x01\x01", "x", {"", "", ""}},
        {"kvl:putCookie\x01https://a/\x01n\x01v", "putCookie", {"https://a/", "n", "v"}},
    };
    for (const auto& c : cases) {
        auto call = SyncCall::parse(c.text);
        // Stops the test before an empty result is dereferenced below.
        ASSERT_TRUE(call) << c.text;
        EXPECT_EQ(call->name, c.name);
        EXPECT_EQ(call->args, c.args);
    }
    // The prefix has to stand at the very start and in lower case.
    EXPECT_FALSE(SyncCall::parse("dark"));
    EXPECT_FALSE(SyncCall::parse("KVL:dark"));
    EXPECT_FALSE(SyncCall::parse(" kvl:dark"));
}

TEST(SyncCall, UndoesThePageScriptsEscapes) {
    // The page script writes NUL as DLE "0" and DLE as DLE DLE in each piece.
    const struct {
        // Some literals are split in two because a hex escape in C++ takes every hex digit that
        // follows it; unsplit, the 0 and b after \x10 would become part of the escape.
        std::string piece, text;
    } cases[] = {
        {"plain", "plain"},
        {"a\x10"
         "0b",
         std::string("a\0b", 3)},
        {"\x10\x10", "\x10"},
        {"\x10\x10"
         "0",
         "\x10"
         "0"},
        {"\x10"
         "0\x10"
         "0",
         std::string("\0\0", 2)},
        {"a\x10"
         "1b",
         "a\x01"
         "b"},              // the separator inside a text
        {"\x10x", "\x10x"}, // not an escape: kept
        {"end\x10", "end\x10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncCall::unescape(c.piece), c.text) << c.piece;
    // Escaping gives back each piece that is a well-formed escape.
    for (const auto& c : cases) {
        // Leaves out the two rows whose DLE starts no escape. They are read leniently, but
        // escaping doubles a DLE, so they would not come back as they were.
        if (c.piece.find("\x10x") == std::string::npos && !c.piece.ends_with("end\x10")) {
            EXPECT_EQ(SyncCall::escape(c.text), c.piece) << c.piece;
        }
    }
    // The name is unescaped as well as the arguments: save, NUL and Cred make nine bytes. Pieces
    // have to be split before they are unescaped, or an escaped separator inside a text would cut
    // it in two.
    auto call = SyncCall::parse("kvl:save\x10"
                                "0Cred\x01"
                                "a\x10"
                                "0b\x01\x10\x10");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, std::string("save\0Cred", 9));
    EXPECT_EQ(call->args, (std::vector<std::string>{std::string("a\0b", 3), "\x10"}));
}

// Long texts are scanned eight bytes at a time: every byte to escape, and
// the bytes next to them in value, at every place of a word and of the tail.
TEST(SyncCall, EscapesEveryByteWhereverItStandsInALongText) {
    auto byHand = [](std::string_view text) {
        std::string out;
        for (const char c : text) {
            if (c == '\0' || c == '\x01' || c == '\x10')
                out += {'\x10', c == '\0' ? '0' : c == '\x01' ? '1' : '\x10'};
            else
                out += c;
        }
        return out;
    };
    const std::string plain = "0123456789abcdefghijklmnopqrstuvwxyz0123";
    for (const char c :
         {'\0', '\x01', '\x10', '\x02', '\x09', '\x0f', '\x11', '\x7f', '\x80', '\xff'}) {
        for (size_t at = 0; at < plain.size(); ++at) {
            std::string text = plain;
            text[at] = c;
            const auto escaped = SyncCall::escape(text);
            ASSERT_EQ(escaped, byHand(text)) << "byte " << int(c) << " at " << at;
            ASSERT_EQ(SyncCall::unescape(escaped), text);
        }
    }
    // An answer skips its plain start four words at a time, then one: the
    // same bytes, and a whole character, at every place of a longer text.
    std::string longer;
    while (longer.size() < 77)
        longer += plain;
    longer.resize(77);
    for (const std::string piece : {"\0", "\x01", "\x10", "\x0f", "\x11", "\x7f", "\x80", "\xff",
                                    "\xe4\xb8\xad", "\xe4\xb8"}) {
        for (size_t at = 0; at <= longer.size(); ++at) {
            const std::string text = longer.substr(0, at) + piece + longer.substr(at);
            ASSERT_EQ(SyncCall::answer(text), byHand(Utf8::wellFormed(text)))
                << "piece " << int(piece[0]) << " at " << at;
        }
    }
    const std::string all(std::string(3000, '\x10') + std::string(5, '\0') + "\x01end");
    EXPECT_EQ(SyncCall::escape(all), byHand(all));
    EXPECT_EQ(SyncCall::escape(std::string(1 << 20, 'a')), std::string(1 << 20, 'a'));
}

TEST(SyncCall, AnswersOnlyCallsThatCarryTheCapability) {
    const auto capability = Capability::make();
    // A reference into the capability, which therefore has to live as long as the token is used.
    const auto& token = capability.token();
    EXPECT_EQ(token.size(), Capability::kLength);
    EXPECT_NE(Capability::make().token(), token); // afresh each time
    std::string wrong = token;
    // Changes the last character to one that surely differs, so the wrong token has the right
    // length and fails only at its end.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    const struct {
        std::string text;
        bool call;
    } cases[] = {
        {"kvl:" + token + "dark", true},
        {"kvl:" + token, true},
        {"kvl:dark", false},
        {"kvl:" + wrong + "dark", false},
        {"kvl:" + token.substr(0, 31), false},
        {token + "kvl:dark", false},
    };
    // The token has to follow the prefix directly and in full. A bare token with no name after it
    // still counts as a call, while one cut to 31 characters or placed before the prefix does not.
    for (const auto& c : cases)
        EXPECT_EQ(SyncCall::parse(c.text, token).has_value(), c.call) << c.text;
    // Once the token is taken off, the rest splits as it does without one, and the token does not
    // become part of the name.
    auto call = SyncCall::parse("kvl:" + token + "putCookie\x01u\x01n", token);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "putCookie");
    EXPECT_EQ(call->args, (std::vector<std::string>{"u", "n"}));
    EXPECT_TRUE(Capability::same("", ""));
    // A text does not match a longer one that begins with it.
    EXPECT_FALSE(Capability::same("ab", "abc"));
}

// Answers use the same escapes as arguments, and here byte 1 is escaped too. The four bytes a,
// NUL, 1 and DLE become seven: a stays as it is and each of the others takes two. Malformed UTF-8
// is replaced with marks.
TEST(SyncCall, AnswersAreWellFormedAndComeBackWhole) {
    const struct {
        std::string answer, text;
    } cases[] = {
        {"", ""},
        {"ok", "ok"},
        {std::string("a\0\x01\x10", 4), "a\x10"
                                        "0\x10"
                                        "1\x10\x10"},
        {"v\xff\xfe", "v\ufffd\ufffd"},
        {"\xe4\xb8", "\ufffd"},                     // one cut character, one mark
        {"中\xed\xa0\x80", "中\ufffd\ufffd\ufffd"}, // a surrogate is three stray bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncCall::answer(c.answer), c.text) << c.answer;
}

// The page's requests as the bridge script posts them, read back as the
// message handler reads them: the real script in a script context of its
// own, its message handler a list.
const Capability kToken(std::string(Capability::kLength, 'c'));

class PostedMessages {
  public:
    PostedMessages() : context_(GObjectPtr<JSCContext>::adopt(jsc_context_new())) {
        run("var window = globalThis, sent = [];"
            "window.webkit = {messageHandlers: {kvl: {postMessage: m => { sent.push(m); }}}};");
        run(CommandTable::pageScript(kToken.token()));
    }

    // Runs `script`, then reads what it posted last.
    RequestMessage::Reading post(const std::string& script, RequestMessage& out) {
        run("sent = [];" + script);
        auto value = GObjectPtr<JSCValue>::adopt(
            jsc_context_evaluate(context_.get(), "sent[sent.length - 1]", -1));
        return RequestMessage::fromValue(value.get(), kToken, out);
    }

    // The request a call of the page's makes, when it is one.
    std::optional<RequestMessage> request(const std::string& call) {
        RequestMessage out;
        if (post(call, out) != RequestMessage::Reading::Request)
            return std::nullopt;
        return out;
    }

    void run(const std::string& script) {
        auto value =
            GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context_.get(), script.c_str(), -1));
        EXPECT_EQ(jsc_context_get_exception(context_.get()), nullptr) << script.substr(0, 200);
        jsc_context_clear_exception(context_.get());
    }

  private:
    GObjectPtr<JSCContext> context_;
};

TEST(RequestMessage, ReadsFieldsWithDefaults) {
    PostedMessages page;
    auto full = page.request(R"(Android.req2(7, "post", "/a", "x=1", "/r", "{}"))");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, 7);
    EXPECT_EQ(full->method, "post");
    EXPECT_EQ(full->path, "/a");
    EXPECT_EQ(full->body, "x=1");
    EXPECT_EQ(full->referer, "/r");
    EXPECT_EQ(full->headers, "{}");

    // What is no text of the right kind falls back; the rest is its text.
    auto bare = page.request(R"(Android.req(undefined, 5, null, [1], {}))");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, 0);
    EXPECT_EQ(bare->method, "GET");
    EXPECT_EQ(bare->path, "");
    EXPECT_EQ(bare->body, "1");
    EXPECT_EQ(bare->referer, "[object Object]");
    EXPECT_EQ(bare->headers, "");
    auto none = page.request("Android.req()");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->method, "GET");
    EXPECT_EQ(none->body, "");
}

TEST(RequestMessage, KeepsEveryTextWhole) {
    PostedMessages page;
    // Half an emoji in every field: each lone surrogate becomes U+FFFD.
    auto halves = page.request(R"(Android.req2(1, "G\uD83D", "/p\uD83D?q=\uDE00", "b\uD83D",)"
                               R"( "\uDE00", '{"X":"\uD83D"}'))");
    ASSERT_TRUE(halves);
    EXPECT_EQ(halves->method, "G\uFFFD");
    EXPECT_EQ(halves->path, "/p\uFFFD?q=\uFFFD");
    EXPECT_EQ(halves->body, "b\uFFFD");
    EXPECT_EQ(halves->referer, "\uFFFD");
    EXPECT_EQ(halves->headers, "{\"X\":\"\uFFFD\"}");
    // The framing's own characters inside a text, NUL and whole emoji.
    auto framing =
        page.request(R"(Android.req2(2, "GET", "/\u0001", "a\u0000b\u0010\u00010\uD83D\uDE00",)"
                     R"( "\u0010", "\u0001\u0001"))");
    ASSERT_TRUE(framing);
    EXPECT_EQ(framing->path, "/\x01");
    EXPECT_EQ(framing->body, std::string("a\0b\x10\x01"
                                         "0\U0001F600",
                                         10));
    EXPECT_EQ(framing->referer, "\x10");
    EXPECT_EQ(framing->headers, "\x01\x01");
}

TEST(RequestMessage, TakesTheIntegerValueOfANumericId) {
    PostedMessages page;
    const struct {
        const char* id;
        int64_t expected;
    } cases[] = {{"3.9", 3},
                 {"-3.9", -3},
                 {"\"3\"", 0},
                 {"true", 0},
                 {"null", 0},
                 {"NaN", 0},
                 {"Infinity", 0},
                 {"1e300", INT64_MAX},
                 {"-1e300", INT64_MIN},
                 {"2**63", INT64_MAX},
                 {"2**53", int64_t(1) << 53},
                 {"1e21", INT64_MAX},
                 {"-0", 0}};
    for (const auto& c : cases) {
        auto m = page.request(std::string("Android.req(") + c.id + ", 'GET', '/')");
        ASSERT_TRUE(m) << c.id;
        EXPECT_EQ(m->id, c.expected) << c.id;
    }
}

TEST(RequestMessage, IgnoresAnythingButARequestText) {
    PostedMessages page;
    const std::string token = kToken.token();
    for (const std::string& posted :
         {"{k: 'req', t: '" + token + "', id: 1, path: '/a'}", std::string("['req']"),
          std::string("'req'"), std::string("null"), std::string("undefined"), std::string("42"),
          "'kvl:" + token + "dark'", "'kvl:" + token + "req'",
          "'kvl:" + token + "REQ\\u00011\\u0001GET\\u0001/\\u0001\\u0001\\u0001'",
          "'kvl:" + token + "req\\u00011\\u0001GET\\u0001/\\u0001\\u0001'",
          "'kvl:" + token + "c" + "req\\u00011\\u0001GET\\u0001/\\u0001\\u0001\\u0001'"}) {
        RequestMessage out;
        EXPECT_EQ(page.post("sent.push(" + posted + ")", out), RequestMessage::Reading::Other)
            << posted;
    }
    RequestMessage out;
    EXPECT_EQ(RequestMessage::fromValue(nullptr, kToken, out), RequestMessage::Reading::Other);
}

TEST(RequestMessage, ReadsNothingPastAWrongCapabilityNorPastAFieldTooLong) {
    PostedMessages page;
    const std::string fields = "req\\u00015\\u0001POST\\u0001/a\\u0001x\\u0001\\u0001'";
    const struct {
        std::string script;
        RequestMessage::Reading expected;
        const char* path;
    } cases[] = {
        // Another script's message, short and long.
        {"sent.push('kvl:wrong" + fields + ")", RequestMessage::Reading::Foreign, ""},
        {"sent.push('kvl:" + std::string(Capability::kLength, 'd') + fields +
             ".replace('/a', '/'.repeat(1 << 20)))",
         RequestMessage::Reading::Foreign, ""},
        {"sent.push('kvl:')", RequestMessage::Reading::Foreign, ""},
        // The page's own, each field at its bound and one past it.
        {"Android.req(5, 'POST', '/'.repeat(2 * 1024 * 1024), 'x')",
         RequestMessage::Reading::Request, "2097152"},
        {"Android.req(5, 'POST', '\\uD83D\\uDE00'.repeat(1024 * 1024), 'x')",
         RequestMessage::Reading::Request, "4194304"},
        {"Android.req(5, 'POST', '/'.repeat(2 * 1024 * 1024 + 1), 'x')",
         RequestMessage::Reading::TooLong, ""},
        {"Android.req(5, 'P'.repeat(1025), '/a', 'x')", RequestMessage::Reading::TooLong, ""},
        {"Android.req2(5, 'POST', '/a', 'x', '', '{}'.repeat(512 * 1024 + 1))",
         RequestMessage::Reading::TooLong, "2"},
        // Longer than any request within its bounds: only its head is read.
        {"sent.push('kvl:" + kToken.token() + fields + ".replace('/a', '/'.repeat(80 << 20)))",
         RequestMessage::Reading::TooLong, ""},
    };
    for (const auto& c : cases) {
        RequestMessage out;
        EXPECT_EQ(page.post(c.script, out), c.expected) << c.script.substr(0, 80);
        if (c.expected == RequestMessage::Reading::Foreign)
            continue;
        // The id and the texts before the one too long are kept.
        EXPECT_EQ(out.id, 5) << c.script.substr(0, 80);
        if (*c.path) {
            EXPECT_EQ(std::to_string(out.path.size()), c.path) << c.script.substr(0, 80);
            EXPECT_EQ(out.method, "POST");
            EXPECT_EQ(out.body, "x");
        }
    }
}

// No handler is routed here, so openApp and hasApp show the answers the table gives by itself. An
// unknown name gives empty text, and neither letter case nor a trailing space is forgiven.
TEST(CommandTable, MatchesNamesExactly) {
    CommandTable table;
    EXPECT_EQ(table.dispatch("openApp", {"com.example.app"}), "notinstalled");
    EXPECT_EQ(table.dispatch("openApp", {}), "notinstalled");
    EXPECT_EQ(table.dispatch("hasApp", {"anything"}), "0");
    EXPECT_EQ(table.dispatch("OpenApp", {}), "");
    EXPECT_EQ(table.dispatch("LoadCred", {}), "");
    EXPECT_EQ(table.dispatch("", {}), "");
    EXPECT_EQ(table.dispatch("openApp ", {}), "");
    EXPECT_FALSE(table.knows("LoadCred"));
}

TEST(CommandTable, HoldsEveryCommandOfThePageAndNothingElse) {
    CommandTable table;
    std::set<std::string_view> names;
    for (const auto& method : CommandTable::methods()) {
        EXPECT_TRUE(names.insert(method.name).second) << method.name << " is listed twice";
        EXPECT_EQ(table.knows(method.name), CommandTable::isCommand(method.kind)) << method.name;
        EXPECT_EQ(method.params.find_first_not_of("tf-"), std::string_view::npos) << method.name;
        if (!CommandTable::isCommand(method.kind)) {
            EXPECT_EQ(method.params, "") << method.name;
        }
    }
    EXPECT_FALSE(table.knows("__nativeDone"));
    EXPECT_FALSE(table.knows("toString"));
}

TEST(CommandTable, WritesEveryRowIntoTheScriptsMethodTable) {
    const auto rows = CommandTable::scriptRows();
    // What the script reads back, row by row.
    std::string expected;
    for (const auto& method : CommandTable::methods()) {
        std::string row;
        for (auto piece : {method.name, std::string_view(kindName(method.kind)), method.params})
            row += (row.empty() ? "" : ",") + std::string("\"") + std::string(piece) + "\"";
        expected += (expected.empty() ? "" : ",") + ("[" + row + "]");
    }
    EXPECT_EQ(evaluate("JSON.stringify([" + rows + "])"), "[" + expected + "]");
    // The conversions the page's calls rely on.
    for (const char* row :
         {R"(["openWebEx","text","ttf"])", R"(["addCalendar","text","tttttf"])",
          R"(["shareFile","text","tt-"])", R"(["cxHasLogin","bool",""])",
          R"(["cxLoadCookies","int","t"])", R"(["req2","fire",""])", R"(["wake","local",""])"})
        EXPECT_NE(rows.find(row), std::string::npos) << row;
}

TEST(CommandTable, RoutesOperationsWithMissingArgumentsAsEmptyText) {
    CommandTable table;
    std::vector<std::string> seen;
    ASSERT_TRUE(table.route("putCookie", [&](const CommandTable::Args& a) {
        // Reads two places past the three arguments passed below; arg gives empty text there, so a
        // handler needs no check of its own for the count.
        for (size_t i = 0; i < 5; ++i)
            seen.push_back(CommandTable::arg(a, i));
        return std::string("ok");
    }));
    EXPECT_EQ(table.dispatch("putCookie", {"https://a/", "n", "v"}), "ok");
    EXPECT_EQ(seen, (std::vector<std::string>{"https://a/", "n", "v", "", ""}));
    // Only names the table already holds can be routed. The refusal leaves nothing behind, so the
    // dispatch below still gives empty text.
    EXPECT_FALSE(
        table.route("notACommand", [](const CommandTable::Args&) { return std::string(); }));
    EXPECT_EQ(table.dispatch("notACommand", {}), "");
}

// With a reply given, dispatch either returns the answer at once or returns nullopt and calls the
// reply later. The thread ids noted by the handler and by the reply show where each of them ran.
TEST(CommandTable, SlowCommandsAnswerLaterOnTheMainThread) {
    CommandTable table;
    const auto mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    table.routeInBackground("credState", [&ranOn](const CommandTable::Args& args) {
        ranOn = std::this_thread::get_id();
        return "state of " + CommandTable::arg(args, 0);
    });
    // A later handler that happens to know the answer at once gives it now.
    table.routeLater(
        "storageInfo", [](const CommandTable::Args&) { return std::string("{}"); },
        [](const CommandTable::Args&, CommandTable::Reply reply) { reply("{\"total\":1}"); });

    std::optional<std::string> replied;
    std::thread::id repliedOn;
    const auto reply = [&](std::string answer) {
        replied = std::move(answer);
        repliedOn = std::this_thread::get_id();
    };
    EXPECT_EQ(table.dispatch("storageInfo", {}, reply), "{\"total\":1}");
    // An answer given during dispatch comes back as its result, and the caller's reply is not
    // called as well, so nothing is answered twice.
    EXPECT_FALSE(replied);
    EXPECT_EQ(table.dispatch("dark", {}, reply), ""); // quick rows answer now
    EXPECT_EQ(table.dispatch("credState", {"jw"}, reply), std::nullopt);
    // The reply needs the main context to be iterated, which nothing else does here. Up to 500
    // rounds with a pause of 2 ms allow at least a second, and the loop ends as soon as the reply
    // is in.
    for (int i = 0; i < 500 && !replied; ++i)
        g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
    EXPECT_EQ(replied, "state of jw");
    EXPECT_NE(ranOn, mainThread);
    EXPECT_EQ(repliedOn, mainThread);
    // The spot answer, for tools and tests, runs on the caller's thread.
    EXPECT_EQ(table.dispatch("credState", {"cw"}), "state of cw");
    // The handler ran a second time and overwrote the worker's id noted before.
    EXPECT_EQ(ranOn, mainThread);
}
