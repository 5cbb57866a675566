// The relay against a real libsoup server on 127.0.0.1.

#include "TestSupport.h"
#include "net/FailureText.h"
#include "net/Net.h"
#include "net/TextDecoder.h"
#include "platform/Trace.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace korvel;
using namespace korvel::test;

namespace {

// About 300 KiB of text read in many pieces, whose ends fall inside
// characters; with `gbAtEnd` its last two bytes are 中 in GB18030, so the
// whole body is GB18030 after all.
std::string longBody(bool gbAtEnd) {
    // The repeated unit is 15 bytes: 3 for 中, 3 for 文, 4 for 😀 and 5 for the spaces, the quote and
    // the control byte. The loop stops at exactly 307,200 bytes after 20,480 rounds. The quote and
    // \x01 are there because both must be escaped when the result is turned into JSON.
    std::string body;
    while (body.size() < 300 * 1024)
        body += "中文😀 \" \x01 ";
    return gbAtEnd ? body + "\xd6\xd0" : body;
}

// The default piece size of a Stream; an answer of 1 GiB is thus 16,384 pieces.
constexpr size_t kChunk = 64 * 1024;

// A chunked answer of `bytes` written one piece ahead of the client, so
// that the server never holds more than two pieces.
struct Stream {
    // A reference of its own, because pieces are still appended long after the request handler has
    // returned.
    GObjectPtr<SoupServerMessage> message;
    std::string piece;
    size_t left; // bytes still to write

    // The Stream lives on the heap since the signal handlers use it after this call. `bytes` must
    // be above 0: with 0, next() returns before it ever completes the body.
    static void start(SoupServerMessage* msg, size_t bytes, size_t pieceBytes = kChunk) {
        auto* stream = new Stream{GObjectPtr<SoupServerMessage>::ref(msg),
                                  std::string(pieceBytes, 'x'), bytes};
        // Chunked encoding declares no length, so the client learns the size only by counting what
        // arrives.
        soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg),
                                          SOUP_ENCODING_CHUNKED);
        soup_server_message_set_status(msg, 200, nullptr);
        // Pieces written are let go of: the server holds two at most.
        soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
        // Two pieces are queued before any is written. From then on each written piece queues one
        // more, so there is a next piece ready whenever the server finishes one.
        stream->next();
        stream->next();
        g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                             static_cast<Stream*>(data)->next();
                         }),
                         stream);
        g_signal_connect_data(
            msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer) {}), stream,
            [](gpointer data, GClosure*) { delete static_cast<Stream*>(data); }, GConnectFlags(0));
    }

    // Queues the next piece and, together with the last one, the end of the body. With 100 bytes
    // left and pieces of 64, it appends 64, then 36, and completes the body in that second call.
    void next() {
        auto* body = soup_server_message_get_response_body(message.get());
        // The signal still fires for pieces queued earlier when nothing is left, and the body must
        // not be completed twice.
        if (left == 0)
            return;
        const size_t bytes = std::min(left, piece.size());
        // Copied, because the same `piece` buffer serves for every append.
        soup_message_body_append(body, SOUP_MEMORY_COPY, piece.data(), bytes);
        left -= bytes;
        if (left == 0)
            soup_message_body_complete(body);
    }
};

// A copy of one request, so that tests can look at it after the server's message is gone.
struct Seen {
    std::string method, path, body;
    std::vector<std::pair<std::string, std::string>> headers;

    std::string header(const std::string& name) const {
        for (const auto& [n, v] : headers)
            if (g_ascii_strcasecmp(n.c_str(), name.c_str()) == 0)
                return v;
        return "<none>";
    }
};

// Joins a Net to two local servers. Requests go out through send(), serve() and serveOther()
// record and answer them, and results come back through a callback into results_, where await()
// finds them. Tests steer the timing by leaving answers paused or held and releasing them later.
class RelayTest : public ::testing::Test {
  protected:
    // Some tests call this again midway to get an empty cookie store and a Net that uses it; the
    // servers and what they recorded stay as they are.
    void SetUp() override {
        jar_ = GObjectPtr<SoupCookieJar>::adopt(soup_cookie_jar_new());
        soup_cookie_jar_set_accept_policy(jar_.get(), SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
        start();
    }

    void start(std::chrono::milliseconds io = std::chrono::seconds(60),
               std::chrono::milliseconds transfer = std::chrono::seconds(90)) {
        NetConfig config;
        config.ioTimeout = io;
        config.transferTimeout = transfer;
        start(std::move(config));
    }

    void start(NetConfig config) {
        // The old Net goes before the new one is made. Assigning over it would construct the
        // second while the first still ran.
        net_.reset();
        // The base address and the cookie store are always the fixture's own; every other setting
        // stays as the caller gave it.
        config.baseUrl = server_.url("");
        config.cookieJar = jar_.get();
        net_ = std::make_unique<Net>(std::move(config));
    }

    // Sends and collects the result (the network thread calls back).
    int send(const std::string& method, const std::string& path, const std::string& body = "",
             const std::string& referer = "", const std::string& headers = "") {
        // Ids come from the test and not from Net. They never restart, not even after SetUp() is
        // called again, so an id names one request for the whole test.
        const int id = next_++;
        net_->send(method, path, body, referer, headers, [this, id](NetResult result) {
            // The lock is taken in the callback alone. send() must not hold it around net_->send,
            // which may call back before it returns, as it does for an unusable address; the mutex
            // is not recursive.
            const std::lock_guard lock(mutex_);
            results_.emplace_back(id, std::move(result));
        });
        return id;
    }

    // Returns a copy, so the caller needs no lock afterwards. Empty means not answered yet. If an
    // id were answered twice, only the first answer would show here.
    std::optional<NetResult> resultOf(int id) {
        const std::lock_guard lock(mutex_);
        for (const auto& [key, result] : results_)
            if (key == id)
                return result;
        return std::nullopt;
    }

    // Runs the loop until the result is in or the limit passes. It must wait this way because the
    // local servers need the loop to answer.
    NetResult await(int id, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        EXPECT_TRUE(runUntil([&] { return resultOf(id).has_value(); }, limit)) << "request " << id;
        // After a timeout the status is -1, which matches neither the 0 of a failed request nor
        // any HTTP status, so the checks that follow fail too.
        return resultOf(id).value_or(NetResult{-1, "<no result>", ""});
    }

    NetResult fetch(const std::string& method, const std::string& path,
                    const std::string& body = "", const std::string& referer = "",
                    const std::string& headers = "") {
        return await(send(method, path, body, referer, headers));
    }

    // What a request brought to a server: its method, path, headers and body.
    static Seen seenIn(SoupServerMessage* msg, const char* path) {
        Seen seen{soup_server_message_get_method(msg), path, {}, {}};
        SoupMessageHeadersIter it;
        const char *name, *value;
        // Headers are kept in the order they came, repeated ones included; the test of the fixed
        // headers depends on that order.
        soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
        while (soup_message_headers_iter_next(&it, &name, &value))
            seen.headers.emplace_back(name, value);
        SoupMessageBody* body = soup_server_message_get_request_body(msg);
        // The data pointer may be null for a request without a body, and a string must not be
        // assigned from null.
        seen.body.assign(body->data ? body->data : "", body->length);
        return seen;
    }

    // Records the request first, then picks the answer by path. Each hop of a redirect that comes
    // here is recorded separately, so last() shows the final hop and not the request the test
    // made.
    void serve(SoupServerMessage* msg, const char* path) {
        const Seen seen = seenIn(msg, path);
        seen_.push_back(seen);

        auto* out = soup_server_message_get_response_headers(msg);
        const std::string p = path;
        // The text is copied into the response, since callers pass temporaries that end with the
        // statement.
        auto reply = [&](int status, const std::string& text) {
            soup_server_message_set_status(msg, status, nullptr);
            soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, text.data(),
                                             text.size());
        };
        if (p == "/redirect") {
            soup_message_headers_append(out, "Set-Cookie", "hop=1; Path=/");
            soup_message_headers_replace(out, "Location", "/landing");
            soup_server_message_set_status(msg, 302, nullptr);
        } else if (p == "/landing") {
            // Echoes the Cookie header, so a test can read from the result's body what the last
            // hop carried, for example "cookie=hop=1".
            reply(200, "cookie=" + seen.header("Cookie"));
        } else if (p == "/gb") {
            reply(200, "\xb9\xfe\xb6\xfb\xb1\xf5 \xd6\xd0\xce\xc4"); // 哈尔滨 中文 in GB18030
        } else if (p == "/long" || p == "/long-gb") {
            reply(200, longBody(p == "/long-gb"));
        } else if (p == "/binary") {
            // 0x89 cannot begin a UTF-8 character and 0xFF does not occur in GB18030, so neither
            // reading of the body works.
            reply(200, "\x89PNG\r\n\x1a\n\xff\xfe\xfd");
        } else if (p == "/missing") {
            reply(404, "没有");
        } else if (p == "/later") {
            // Answered 5 ms later, as a busy server would.
            soup_server_message_pause(msg);
            reply(200, "later");
            // The reference is moved to the heap for the timer to own. It keeps the message alive
            // for the 5 ms, and the destroy function at the end of the call deletes it once the
            // timer is removed.
            auto* held = new GObjectPtr<SoupServerMessage>(GObjectPtr<SoupServerMessage>::ref(msg));
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, 5,
                [](gpointer data) -> gboolean {
                    auto* message = static_cast<GObjectPtr<SoupServerMessage>*>(data);
                    soup_server_message_unpause(message->get());
                    // Removing the source makes it fire once and also sets off the deletion of
                    // `held`.
                    return G_SOURCE_REMOVE;
                },
                held,
                [](gpointer data) { delete static_cast<GObjectPtr<SoupServerMessage>*>(data); });
        } else if (p == "/away") {
            // To another host, which sends it back here.
            soup_message_headers_replace(out, "Location", other_.url("/back").c_str());
            // The other server has its own port, so this redirect leaves the origin even though
            // the host is the same 127.0.0.1.
            soup_server_message_set_status(msg, 302, nullptr);
        } else if (p == "/within") {
            soup_message_headers_replace(out, "Location", "/landing");
            soup_server_message_set_status(msg, 302, nullptr);
        } else if (p == "/32m-1" || p == "/32m" || p == "/32m+1") {
            // Chunked, so only the pieces tell the size; in pieces just
            // short of a power of two, which the buffers grow past.
            const size_t bytes = 32 * 1024 * 1024;
            // Each of the three is 512 full pieces of 65,535 bytes, 33,553,920 in all, and then a
            // last one of 511, 512 or 513 bytes. The limit is therefore met or crossed only within
            // the final piece.
            Stream::start(msg, p == "/32m-1" ? bytes - 1 : p == "/32m" ? bytes : bytes + 1, 65535);
        } else if (p == "/endless") {
            // 1 GiB, far more than any limit the tests set, so the client gives up long before the
            // end.
            Stream::start(msg, size_t(1) << 30);
        } else if (p == "/sized") {
            reply(200, std::string(2 * 1024 * 1024, 'x')); // its length declared
        } else if (p == "/held") {
            // One piece of 1 MiB, then nothing until releaseHeld().
            soup_message_headers_set_encoding(out, SOUP_ENCODING_CHUNKED);
            soup_server_message_set_status(msg, 200, nullptr);
            const std::string piece(1024 * 1024, 'y');
            soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY,
                                     piece.data(), piece.size());
            // The body is left without its end, so the client has a megabyte in hand and goes on
            // waiting. The reference lets releaseHeld() finish it.
            held_.push_back(GObjectPtr<SoupServerMessage>::ref(msg));
        } else if (p == "/hang" || p == "/slow") {
            // Paused with no status or body: the client gets nothing at all until releasePaused()
            // fills the answer in.
            soup_server_message_pause(msg);
            paused_.push_back(GObjectPtr<SoupServerMessage>::ref(msg));
        } else {
            reply(200, "ok " + seen.method);
        }
    }

    // Answers every paused request with the same text. The references in paused_ keep the messages
    // valid even where the client has already given up.
    void releasePaused(const std::string& text) {
        for (auto& msg : paused_) {
            soup_server_message_set_status(msg.get(), 200, nullptr);
            soup_server_message_set_response(msg.get(), "text/plain", SOUP_MEMORY_COPY, text.data(),
                                             text.size());
            soup_server_message_unpause(msg.get());
        }
        // Emptied so that the size of paused_ counts only requests that arrive after this; the
        // tests of the limit per host rely on it.
        paused_.clear();
    }

    void releaseHeld() {
        for (auto& msg : held_) {
            // Ends the body with no further data, so the client receives exactly the megabyte it
            // already had.
            soup_message_body_complete(soup_server_message_get_response_body(msg.get()));
            soup_server_message_unpause(msg.get());
        }
        held_.clear();
    }

    // The reference points into seen_ and may dangle once another request is recorded. Copy the
    // value to keep it across a fetch.
    const Seen& last() {
        EXPECT_FALSE(seen_.empty());
        // Static, so that a reference can be returned even when nothing was recorded; the
        // expectation above has then already failed the test.
        static const Seen none;
        return seen_.empty() ? none : seen_.back();
    }

    // Another host: what reaches it is kept apart from what reaches the first.
    void serveOther(SoupServerMessage* msg, const char* path) {
        otherSeen_.push_back(seenIn(msg, path));
        if (g_str_equal(path, "/back")) {
            // The address is absolute because a relative one would stay on this server.
            soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location",
                                         server_.url("/landing").c_str());
            soup_server_message_set_status(msg, 302, nullptr);
            return;
        }
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "other", 5);
    }

    LocalServer server_{[this](SoupServerMessage* msg, const char* path) { serve(msg, path); }};
    // Differs from server_ by port alone. That makes it another origin for the page's headers,
    // while cookies, which are kept by host, go to both.
    LocalServer other_{[this](SoupServerMessage* msg, const char* path) { serveOther(msg, path); }};
    std::vector<Seen> otherSeen_;
    GObjectPtr<SoupCookieJar> jar_;
    std::unique_ptr<Net> net_;
    // In order of arrival. Like paused_ and held_ it has no lock, so it must be touched only from
    // the thread that runs the servers.
    std::vector<Seen> seen_;
    std::vector<GObjectPtr<SoupServerMessage>> paused_;
    std::vector<GObjectPtr<SoupServerMessage>> held_;
    // Guards results_ and nothing else.
    std::mutex mutex_;
    // In order of completion, not of sending. A list and not a map, so that a second answer to one
    // request would show as an extra entry.
    std::vector<std::pair<int, NetResult>> results_;
    int next_ = 1;
};

TEST_F(RelayTest, SendsTheFixedHeadersFirstAndInOrder) {
    // An empty method goes out as GET, and the referer, given as a path, is made absolute on the
    // base address.
    const auto result = fetch("", "/plain", "", "/from");
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "ok GET");
    EXPECT_EQ(result.url, server_.url("/plain"));

    std::vector<std::string> ours;
    // Only these four are compared, as libsoup adds headers of its own such as Host. The names are
    // matched with exact case, so their spelling is checked as well.
    for (const auto& [name, value] : last().headers)
        if (name == "User-Agent" || name == "Accept-Language" || name == "Accept" ||
            name == "Referer")
            ours.push_back(name);
    EXPECT_EQ(ours,
              (std::vector<std::string>{"User-Agent", "Accept-Language", "Accept", "Referer"}));
    EXPECT_EQ(last().header("Referer"), server_.url("/from"));
    EXPECT_EQ(last().header("Accept-Language"), "zh-CN,zh;q=0.9");
    EXPECT_EQ(last().header("Content-Type"), "<none>");
}

TEST_F(RelayTest, AppliesPageHeadersBodyAndContentType) {
    // The method is passed on as written, not put into capitals. A body without a declared type
    // gets the form type.
    fetch("post", "/form", "a=1&b=中");
    EXPECT_EQ(last().method, "post");
    EXPECT_EQ(last().body, "a=1&b=中");
    EXPECT_EQ(last().header("Content-Type"), "application/x-www-form-urlencoded");

    // The page's name differs in case from the usual spelling and must still replace the default
    // type. The number 7 is sent as the text "7".
    fetch("POST", "/json", "{\"a\":1}", "",
          R"({"content-TYPE":"application/json","X-Num":7,"User-Agent":"Probe/1"})");
    EXPECT_EQ(last().header("Content-Type"), "application/json");
    EXPECT_EQ(last().header("X-Num"), "7");
    EXPECT_EQ(last().header("User-Agent"), "Probe/1");

    // A type the page names is sent even when the body is empty.
    fetch("POST", "/empty", "", "", R"({"Content-Type":"application/json"})");
    EXPECT_EQ(last().header("Content-Type"), "application/json");
    EXPECT_EQ(last().body, "");

    fetch("POST", "/nobody", "", "", "[\"not\", \"an object\"]");
    EXPECT_EQ(last().header("Content-Type"), "<none>");
    EXPECT_EQ(last().body, "");
}

TEST_F(RelayTest, FollowsRedirectsAndKeepsTheirCookies) {
    const auto result = fetch("GET", server_.url("/redirect"));
    EXPECT_EQ(result.status, 200);
    // The result names the address that finally answered, not the one asked for.
    EXPECT_EQ(result.url, server_.url("/landing"));
    EXPECT_EQ(result.body, "cookie=hop=1");
    GSList* cookies = soup_cookie_jar_all_cookies(jar_.get());
    ASSERT_EQ(g_slist_length(cookies), 1u);
    EXPECT_STREQ(soup_cookie_get_name(static_cast<SoupCookie*>(cookies->data)), "hop");
    // The list and the cookies in it belong to the caller, so both are freed.
    g_slist_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    // Later requests carry it too.
    EXPECT_EQ(fetch("GET", "/landing").body, "cookie=hop=1");
}

TEST_F(RelayTest, SendsThePagesCookiesWithTheStoresOthers) {
    // The page's cookies come first, just as written; the store adds only names the page did not
    // use. In the last case the page's a=page displaces a=jar, and b=jar is appended after it.
    const struct {
        std::vector<const char*> stored;
        const char *page, *sent;
    } cases[] = {
        {{}, "", "<none>"},
        {{}, R"({"Cookie":"a=page; c=3"})", "a=page; c=3"},
        {{"a=jar"}, "", "a=jar"},
        {{"a=jar"}, R"({"cookie":"a=page; c=3"})", "a=page; c=3"},
        {{"a=jar", "b=jar"}, R"({"Cookie":"c=3; a=page"})", "c=3; a=page; b=jar"},
    };
    const GUriPtr uri(g_uri_parse(server_.url("/").c_str(), G_URI_FLAGS_NONE, nullptr));
    for (const auto& c : cases) {
        SetUp(); // a fresh, empty store
        for (const char* cookie : c.stored)
            soup_cookie_jar_set_cookie(jar_.get(), uri.get(), cookie);
        fetch("GET", "/plain", "", "", c.page);
        EXPECT_EQ(last().header("Cookie"), c.sent) << c.page;
    }
    // A redirect's cookie joins the page's on the next hop.
    SetUp();
    // The first hop carries only mine=1. Its answer puts hop=1 into the store, and the second hop
    // sends both.
    EXPECT_EQ(fetch("GET", "/redirect", "", "", R"({"Cookie":"mine=1"})").body,
              "cookie=mine=1; hop=1");
}

TEST_F(RelayTest, SendsThePagesHeadersOnlyToItsOwnOrigin) {
    // Cookies are kept per host, not per port: the store's go to both.
    const GUriPtr uri(g_uri_parse(server_.url("/").c_str(), G_URI_FLAGS_NONE, nullptr));
    soup_cookie_jar_set_cookie(jar_.get(), uri.get(), "native=1");
    const char* page = R"({"Cookie":"JSESSIONID=s1","X-Token":"t1","User-Agent":"Probe/1"})";

    // Within the origin, every hop carries them.
    EXPECT_EQ(fetch("GET", "/within", "", "", page).body, "cookie=JSESSIONID=s1; native=1");
    EXPECT_EQ(last().header("X-Token"), "t1");
    EXPECT_EQ(last().header("User-Agent"), "Probe/1");

    // Once a redirect left it, no hop does: not the other host, nor the
    // origin again when the other host sends the request back.
    const auto result = fetch("GET", "/away", "", "/from?ticket=1", page);
    EXPECT_EQ(result.status, 200);
    // The chain is /away here, /back on the other server, then /landing here again.
    EXPECT_EQ(result.url, server_.url("/landing"));
    EXPECT_EQ(result.body, "cookie=native=1");
    ASSERT_EQ(otherSeen_.size(), 1u);
    const auto& away = otherSeen_.back();
    EXPECT_EQ(away.header("Cookie"), "native=1");
    EXPECT_EQ(away.header("X-Token"), "<none>");
    EXPECT_NE(away.header("User-Agent"), "Probe/1");
    EXPECT_EQ(away.header("Accept-Language"), "zh-CN,zh;q=0.9");
    // The other origin gets only the root of the first as referer: the path /from and its query
    // are cut off.
    EXPECT_EQ(away.header("Referer"), server_.url("/"));
    // last() is now the /landing hop, back on the first server. Returning does not restore the
    // page's headers.
    EXPECT_EQ(last().header("X-Token"), "<none>");
    EXPECT_NE(last().header("User-Agent"), "Probe/1");

    // A body the redirect drops takes its type along.
    const char* typed = R"({"Content-Type":"application/json","X-Token":"t1"})";
    // After the 302 the POST continues as a GET without a body, so a content type would describe
    // nothing.
    EXPECT_EQ(fetch("POST", "/away", "a=1", "", typed).status, 200);
    EXPECT_EQ(otherSeen_.back().method, "GET");
    EXPECT_EQ(otherSeen_.back().body, "");
    EXPECT_EQ(otherSeen_.back().header("Content-Type"), "<none>");
}

TEST_F(RelayTest, DropsThePagesHeadersThatFrameTheRequest) {
    std::vector<std::string> lines;
    // The sink writes to a local vector, so it has to be taken away before the test ends.
    Trace::setSink([&lines](const std::string& line) { lines.push_back(line); });
    Trace::enable(true);
    const auto result =
        fetch("GET", "/first", "", "",
              R"({"Content-Length":"40","host":"evil.test","Connection":"Upgrade",)"
              R"("Upgrade":"websocket","Transfer-Encoding":"chunked","TE":"trailers",)"
              R"("Expect":"100-continue","Keep-Alive":"timeout=600","Trailer":"X-T",)"
              R"("Proxy-Connection":"keep-alive","X-Ok":"fine"})");
    Trace::enable(false);
    Trace::setSink(nullptr);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "ok GET");
    const auto first = last();
    EXPECT_EQ(first.header("X-Ok"), "fine");
    EXPECT_EQ(first.header("Host"), server_.url("").substr(7)); // the URL's own
    // Host and Connection are missing from this list because the request has its own values for
    // them; they are checked separately.
    for (const char* name : {"Content-Length", "Upgrade", "Transfer-Encoding", "TE", "Expect",
                             "Keep-Alive", "Trailer", "Proxy-Connection"})
        EXPECT_EQ(first.header(name), "<none>") << name;
    EXPECT_EQ(first.header("Connection").find("Upgrade"), std::string::npos);
    // The next request on the connection arrives as itself.
    EXPECT_EQ(fetch("GET", "/second").body, "ok GET");
    // Had the length of 40 gone out with no body, the server would have read the start of this
    // request as the body of the first.
    EXPECT_EQ(last().path, "/second");
    // Each one said in the trace, by name only.
    const auto dropped = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("dropped header") != std::string::npos;
    });
    // The eight names in the list above, plus host and Connection. X-Ok is the one header let
    // through.
    EXPECT_EQ(dropped, 10);
    for (const auto& line : lines)
        EXPECT_EQ(line.find("evil.test"), std::string::npos) << line;
}

TEST_F(RelayTest, KeepsRelativePathsOnTheBase) {
    // Leaves only the port of the other server's address.
    const auto port = other_.url("").substr(std::string("http://127.0.0.1:").size());
    for (const auto& path : {"@127.0.0.1:" + port + "/echo", ":" + port + "/echo"}) {
        const auto result = fetch("GET", path);
        EXPECT_EQ(result.status, 0) << path;
        EXPECT_EQ(result.body, FailureText::kBadUrl) << path;
    }
    EXPECT_TRUE(otherSeen_.empty());
    EXPECT_TRUE(seen_.empty());
    // A full address still goes where it says.
    EXPECT_EQ(fetch("GET", other_.url("/echo")).body, "other");
}

TEST_F(RelayTest, DecodesBodiesAndReportsHttpErrorsAsResults) {
    // An HTTP error keeps its status and its text, and a body that cannot be decoded is an empty
    // text with its status kept, not a failure.
    const struct {
        const char* path;
        int64_t status;
        const char* body;
    } cases[] = {
        {"/gb", 200, "哈尔滨 中文"},
        {"/binary", 200, ""},
        {"/missing", 404, "没有"},
    };
    for (const auto& c : cases) {
        const auto result = fetch("GET", c.path);
        EXPECT_EQ(result.status, c.status) << c.path;
        EXPECT_EQ(result.body, c.body) << c.path;
        EXPECT_EQ(result.url, server_.url(c.path)) << c.path;
    }
}

TEST_F(RelayTest, DecodesLongBodiesThatArriveInPieces) {
    for (const bool gb : {false, true}) {
        const auto result = fetch("GET", gb ? "/long-gb" : "/long");
        // The expected text comes from decoding the whole body at once, so the test compares
        // decoding in pieces with decoding in one go. For /long-gb the encoding is settled only by
        // the last two bytes.
        const auto text = TextDecoder::decode(longBody(gb));
        // Two empty texts would be equal and prove nothing.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(result.body, text) << gb;
        // Parsing the JSON again shows that the quotes and control characters were escaped
        // correctly.
        const auto json = nlohmann::json::parse(result.json());
        EXPECT_EQ(json["body"], text) << gb;
        EXPECT_EQ(json["status"], 200);
    }
}

TEST_F(RelayTest, RejectsUnusableUrlsAtOnce) {
    std::optional<NetResult> got;
    // Capturing a local by reference works because the callback has run by the time send returns.
    net_->send("GET", "http://bad host/", "", "", "", [&](NetResult r) { got = std::move(r); });
    ASSERT_TRUE(got.has_value()); // synchronously, before send returned
    EXPECT_EQ(got->json(), R"({"status":0,"body":"fail: 地址不对","url":"http://bad host/"})");

    // A method with spaces and a line break would write extra lines into the request, so it is
    // refused before sending.
    const auto method = fetch("GET /x HTTP/1.1\r\nX:", "/plain");
    EXPECT_EQ(method.status, 0);
    EXPECT_EQ(method.body, "fail: 请求方法不对");
    EXPECT_TRUE(seen_.empty());
}

TEST_F(RelayTest, ReportsTransferErrorsWithTheComposedUrl) {
    std::string refused;
    {
        // The server exists only to obtain a port; once it is gone, nothing listens at that
        // address.
        LocalServer gone([](SoupServerMessage*, const char*) {});
        refused = gone.url("/nobody-home");
    }
    const auto result = fetch("GET", refused);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.body.starts_with("fail: ")) << result.body;
    // "fail: " is 6 bytes, so a reason must follow it.
    EXPECT_GT(result.body.size(), 6u);
    EXPECT_EQ(result.url, refused);
}

TEST_F(RelayTest, TimesOut) {
    // The whole-transfer limit (the shell's own text), then libsoup's idle
    // limit (whole seconds; libsoup's own words).
    const struct {
        // The 1 ms idle limit must be rounded up to a whole second: 0 means no timeout to libsoup,
        // and await() would then run out after 15 s. With a transfer limit of 0, the
        // whole-transfer message must not appear.
        std::chrono::milliseconds io, transfer;
        const char* body;
    } limits[] = {{std::chrono::seconds(60), std::chrono::milliseconds(300), "fail: 请求超时"},
                  {std::chrono::milliseconds(1), std::chrono::milliseconds(0), nullptr}};
    for (const auto& limit : limits) {
        start(limit.io, limit.transfer);
        const auto result = fetch("GET", "/hang");
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.body.starts_with("fail: ")) << result.body;
        if (limit.body)
            EXPECT_EQ(result.body, limit.body);
        else
            EXPECT_NE(result.body, "fail: 请求超时");
        EXPECT_EQ(result.url, server_.url("/hang"));
        // Empties paused_ and finishes the server's side before the next round.
        releasePaused("late");
    }
}

TEST_F(RelayTest, FailsAnAnswerPastItsSizeLimit) {
    NetConfig config;
    // 1 MiB lies between the roughly 300 KiB of /long, which must pass, and the 2 MiB of /sized,
    // which must not.
    config.maxBodyBytes = 1024 * 1024;
    start(std::move(config));
    const struct {
        const char* path;
        const char* why;
    } cases[] = {
        {"/endless", "streamed past the limit"},
        {"/sized", "declared past the limit"},
    };
    for (const auto& c : cases) {
        const auto result = fetch("GET", c.path);
        EXPECT_EQ(result.status, 0) << c.why;
        EXPECT_EQ(result.body, FailureText::kTooLarge) << c.why;
        EXPECT_EQ(result.url, server_.url(c.path)) << c.why;
    }
    // What the failed ones held is given back: one just under the limit
    // still comes whole.
    const auto within = fetch("GET", "/long");
    EXPECT_EQ(within.status, 200);
    EXPECT_EQ(within.body, TextDecoder::decode(longBody(false)));
}

TEST_F(RelayTest, TakesAChunkedAnswerUpToExactlyItsLimit) {
    // The default limits: 32 MiB an answer.
    const struct {
        const char* path;
        size_t bytes; // 0: too large
    } cases[] = {
        {"/32m-1", (32u << 20) - 1},
        {"/32m", 32u << 20},
        {"/32m+1", 0},
    };
    for (const auto& c : cases) {
        const auto result = fetch("GET", c.path);
        if (c.bytes) {
            // Only the start of the body is printed, as it may be 32 MiB long.
            EXPECT_EQ(result.status, 200) << c.path << " " << result.body.substr(0, 40);
            EXPECT_EQ(result.body.size(), c.bytes) << c.path;
        } else {
            EXPECT_EQ(result.status, 0) << c.path;
            EXPECT_EQ(result.body, FailureText::kTooLarge) << c.path;
        }
    }
}

TEST_F(RelayTest, FailsTheAnswerThatWouldTakeAllAnswersPastTheirMemory) {
    // Alone, the endless answer would reach its own limit; with the held
    // one's megabyte (and its escaped copy) in memory, it fails first.
    NetConfig config;
    // Set below the limit for one answer, so the failure text tells which rule applied: too busy
    // while another answer is in memory, too large when alone.
    config.maxBodyBytes = 8 * 1024 * 1024;
    config.maxHeldBytes = 6 * 1024 * 1024;
    start(std::move(config));
    const int held = send("GET", "/held");
    ASSERT_TRUE(runUntil([&] { return !held_.empty(); }));
    // Nothing reports when the client has read the held piece, so the test allows it some time.
    runFor(std::chrono::milliseconds(300)); // its piece read meanwhile
    const auto endless = fetch("GET", "/endless");
    EXPECT_EQ(endless.status, 0);
    EXPECT_EQ(endless.body, FailureText::kTooBusy);
    // The newcomer fails; the answer already in memory is neither dropped nor cut short, as its
    // full body shows later.
    EXPECT_FALSE(resultOf(held).has_value());

    releaseHeld();
    const auto whole = await(held);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, std::string(1024 * 1024, 'y'));
    // Alone now, the same answer meets its own limit.
    EXPECT_EQ(fetch("GET", "/endless").body, FailureText::kTooLarge);
}

TEST_F(RelayTest, RunsRequestsConcurrently) {
    const int slow = send("GET", "/slow");
    ASSERT_TRUE(runUntil([&] { return !paused_.empty(); }));
    // The second request completes while the first is still waiting.
    EXPECT_EQ(fetch("GET", "/fast").body, "ok GET");
    EXPECT_FALSE(resultOf(slow).has_value());
    releasePaused("finally");
    EXPECT_EQ(await(slow).body, "finally");
}

TEST_F(RelayTest, AnswersABurstOnceEachWithTheLimitCountedOnTheWire) {
    // 2,000 answers of 5 ms each take far longer than the 1 s limit in all,
    // but none of them waits that long once it is on the wire.
    start(std::chrono::seconds(60), std::chrono::seconds(1));
    constexpr int kBurst = 2000;
    for (int i = 0; i < kBurst; ++i)
        send("GET", "/later");
    const auto count = [&] {
        const std::lock_guard lock(mutex_);
        return results_.size();
    };
    EXPECT_TRUE(runUntil([&] { return count() >= kBurst; }, std::chrono::seconds(40)));
    runFor(std::chrono::milliseconds(100)); // no second answers
    // Held to the end of the test, so resultOf() and await() must not be called below: they take
    // the same mutex.
    const std::lock_guard lock(mutex_);
    ASSERT_EQ(results_.size(), size_t(kBurst));
    std::set<int> ids;
    int failed = 0;
    std::string failure;
    for (const auto& [id, result] : results_) {
        ids.insert(id);
        if (result.status != 200 || result.body != "later")
            failure = result.body, ++failed;
    }
    // As many ids as results means that no request was answered twice and none was left out.
    EXPECT_EQ(ids.size(), size_t(kBurst));
    EXPECT_EQ(failed, 0) << failure;
}

TEST_F(RelayTest, RefusesRequestsPastItsQueue) {
    // Six on the wire hold the host's connections; the rest wait.
    for (int i = 0; i < 6; ++i)
        send("GET", "/hang");
    ASSERT_TRUE(runUntil([&] { return paused_.size() == 6; }));
    // Read from the default settings, so the test follows if the limit changes.
    const size_t limit = NetConfig().maxWaiting;
    std::vector<int> waiting;
    for (size_t i = 0; i < limit; ++i)
        waiting.push_back(send("GET", "/plain"));
    std::optional<NetResult> refused;
    // The queue is exactly full, so this is the first request over the limit. It has its own
    // callback and so does not appear in results_.
    net_->send("GET", "/past", "", "", "", [&](NetResult r) { refused = std::move(r); });
    ASSERT_TRUE(refused.has_value()); // at once, before send returned
    EXPECT_EQ(refused->status, 0);
    EXPECT_EQ(refused->body, FailureText::kQueueFull);
    EXPECT_EQ(refused->url, server_.url("/past"));

    // Once they are answered there is room again.
    releasePaused("done");
    EXPECT_TRUE(runUntil(
        [&] {
            const std::lock_guard lock(mutex_);
            // Those that waited plus the six on the wire.
            return results_.size() == limit + 6;
        },
        std::chrono::seconds(60)));
    // Stops at the first wrong answer instead of reporting every request in the queue.
    for (const int id : waiting)
        ASSERT_EQ(resultOf(id).value_or(NetResult{}).body, "ok GET") << id;
    EXPECT_EQ(fetch("GET", "/past").body, "ok GET");
}

TEST_F(RelayTest, KeepsSixOnTheWirePerHost) {
    for (int i = 0; i < 8; ++i)
        send("GET", "/hang");
    ASSERT_TRUE(runUntil([&] { return paused_.size() >= 6; }));
    // Gives a seventh request time to arrive wrongly; without the wait, the count of six could
    // simply be too early.
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(paused_.size(), 6u);
    releasePaused("first six");
    ASSERT_TRUE(runUntil([&] { return paused_.size() == 2; })); // the other two follow
    releasePaused("last two");
    EXPECT_TRUE(runUntil([&] {
        const std::lock_guard lock(mutex_);
        return results_.size() == 8;
    }));
}

TEST_F(RelayTest, GivesNoResultForCancelledTransfers) {
    for (int i = 0; i < 8; ++i) // six on the wire, two waiting their turn
        send("GET", "/hang");
    ASSERT_TRUE(runUntil([&] { return paused_.size() == 6; }));
    net_.reset(); // cancels what is in flight, and waits for it
    // Any late callback would have time to show up here.
    runFor(std::chrono::milliseconds(100));
    const std::lock_guard lock(mutex_);
    EXPECT_TRUE(results_.empty());
}

} // namespace
