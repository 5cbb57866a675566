// The cookie rules, the web cookie snapshot and the cookie list format, as
// plain logic.

#include "cookies/CookieClear.h"
#include "cookies/CookieList.h"
#include "cookies/CookieRule.h"
#include "cookies/WebCookieCache.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace korvel;

// A domain covers itself and what lies below it, split at a dot: "example.edu" takes
// "a.example.edu" but not "badexample.edu". A leading dot on either side makes no difference. Case
// does, and an empty text or a lone dot matches nothing.
TEST(CookieRule, MatchesADomainAndTheHostsBelowIt) {
    const struct {
        const char* domain;
        const char* host;
        bool matches;
    } cases[] = {
        {".example.edu", "example.edu", true},
        {".example.edu", "a.example.edu", true},
        {".example.edu", "a.b.example.edu", true},
        {"example.edu", "a.example.edu", true},
        {"example.edu", ".example.edu", true},
        {".example.edu", "badexample.edu", false},
        {"example.edu", "example.edu.cn", false},
        {"a.example.edu", "example.edu", false},
        {"", "example.edu", false},
        {".", "example.edu", false},
        {"Example.edu", "example.edu", false},
        {"example.edu", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CookieRule::match(c.domain, c.host), c.matches) << c.domain << " " << c.host;
}

TEST(CookieClear, CoversTheCookiesOfItsKindWrittenBeforeIt) {
    using Kind = CookieClear::Kind;
    const struct {
        Kind kind;
        // What the text means depends on the kind: nothing for All, a host for Host, and the end
        // of the domain for DomainSuffix.
        const char* text;
        const char* domain;
        // Strictly before counts: a cookie written at 99 is covered, one written at 100 or later
        // survives the clear.
        std::int64_t written; // the clear is at 100
        bool covered;
    } cases[] = {
        {Kind::All, "", "a.example.edu", 0, true},
        {Kind::All, "", "a.example.edu", 99, true},
        {Kind::All, "", "a.example.edu", 100, false},
        {Kind::All, "", "a.example.edu", 101, false},
        {Kind::Host, "a.example.edu", ".example.edu", 0, true},
        {Kind::Host, "a.example.edu", "a.example.edu", 0, true},
        {Kind::Host, "a.example.edu", "b.example.edu", 0, false},
        {Kind::Host, "a.example.edu", "a.example.edu", 101, false},
        {Kind::DomainSuffix, "example.edu", "b.example.edu", 0, true},
        {Kind::DomainSuffix, "example.edu", ".example.edu", 0, true},
        {Kind::DomainSuffix, "b.example.edu", "ab.example.edu", 0, true}, // the text's own rule
        {Kind::DomainSuffix, "example.edu", "example.edu.cn", 0, false},
        {Kind::DomainSuffix, "example.edu", "b.example.edu", 101, false},
    };
    for (const auto& c : cases) {
        // The kind and the time must both agree. Host uses the domain rule, so clearing
        // a.example.edu also covers a cookie of .example.edu, while DomainSuffix compares plain
        // text and takes "ab.example.edu" for "b.example.edu".
        const CookieClear clear{c.kind, c.text, 100};
        EXPECT_EQ(clear.covers(c.domain, c.written), c.covered)
            << c.text << " " << c.domain << " " << c.written;
    }
}

// No "/" is needed where the prefix ends, so "/app" applies to "/apple", which the path rule of
// RFC 6265 would not allow. "/" applies even to the empty path of a URL that ends at its host.
TEST(CookieRule, AppliesAPathAsAPlainPrefix) {
    const struct {
        const char* cookie;
        const char* url;
        bool applies;
    } cases[] = {
        {"", "", true},           {"/", "", true},          {"/app", "/app", true},
        {"/app", "/app/x", true}, {"/app", "/apple", true}, {"/app", "/", false},
        {"/app", "", false},      {"/App", "/app", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CookieRule::pathApplies(c.cookie, c.url), c.applies) << c.cookie << " " << c.url;
}

TEST(CookieRule, RefusesTextsThatWouldChangeTheCookieHeader) {
    EXPECT_TRUE(CookieRule::isSafeName("CASTGC"));
    // A value may hold "=", commas and spaces, since only the first "=" of a pair separates it
    // from the name.
    EXPECT_TRUE(CookieRule::isSafeValue("TGT-1-a=b,c d"));
    // ";" would end the pair and CR LF the header line; NUL, tab and DEL are control characters.
    // The NUL text needs its length, or it would be just "a".
    for (const std::string& bad :
         std::vector<std::string>{"a;b", "a\r\nb", std::string("a\0b", 3), "a\tb", "\x7f"}) {
        EXPECT_FALSE(CookieRule::isSafeName(bad)) << bad;
        EXPECT_FALSE(CookieRule::isSafeValue(bad)) << bad;
    }
    // In a name the "=" would move the border: "a=b" with the value "c" would read as "a" with the
    // value "b=c".
    EXPECT_FALSE(CookieRule::isSafeName("a=b"));
}

namespace {

// A store whose fetches the test completes by hand.
struct Store {
    // Unanswered fetches, oldest first. Its size tells a test how many the cache has in flight.
    std::vector<WebCookieCache::Deliver> pending;
    bool gone = false;
    // The closure keeps a pointer to this Store, so the Store must stay in place for as long as
    // the cache may call it.
    WebCookieCache::Fetch fetch() {
        return [this](WebCookieCache::Deliver deliver) {
            // False tells the cache that no fetch has begun and that the callback will not be
            // called.
            if (gone)
                return false;
            pending.push_back(std::move(deliver));
            return true;
        };
    }
    void answer(WebCookieCache::Cookies cookies) {
        // Taken out of the list before it is called, because completing a fetch can start the next
        // one at once. That adds to pending, which must not move or shift the function being run.
        auto deliver = std::move(pending.front());
        pending.erase(pending.begin());
        deliver(std::move(cookies));
    }
};

CookieRecord cookie(const char* name, const char* value, const char* domain,
                    const char* path = "/") {
    return {name, value, domain, path, false, false};
}

} // namespace

TEST(WebCookieCache, AnswersFromTheLastCompletedFetchAndNeverWaits) {
    WebCookieCache cache;
    EXPECT_EQ(cache.value("https://a.example.edu/", "n"), ""); // unconnected
    // Without a store a refresh has nothing to ask and must simply return.
    cache.refresh();

    Store store;
    cache.setStore(store.fetch());
    // Connecting the store starts the first fetch without a call to refresh.
    ASSERT_EQ(store.pending.size(), 1u);
    cache.refresh(); // dropped: one fetch is in flight
    cache.refresh();
    EXPECT_EQ(store.pending.size(), 1u);
    EXPECT_EQ(cache.value("https://a.example.edu/", "n"), "");

    // For the host a.example.edu the first three apply. "badexample.edu" fails at the dot boundary
    // and an empty domain matches no host.
    store.answer({cookie("n", "first", ".example.edu"), cookie("n", "second", "a.example.edu"),
                  cookie("m", "deep", "a.example.edu", "/app"),
                  cookie("n", "elsewhere", "badexample.edu"), cookie("n", "nodomain", "")});
    const std::string url = "https://a.example.edu/app/page?q=1";
    // Two cookies named "n" apply; value() gives the first in the store's order, values() both, a
    // line each. An empty name finds nothing in the one and stands for every name in the other.
    EXPECT_EQ(cache.value(url, "n"), "first");
    EXPECT_EQ(cache.value(url, "N"), "");
    EXPECT_EQ(cache.value(url, ""), "");
    EXPECT_EQ(cache.values(url, "n"), "first\nsecond");
    EXPECT_EQ(cache.values(url, ""), "first\nsecond\ndeep");
    EXPECT_EQ(cache.header(url), "n=first; n=second; m=deep");
    // The path is now "/", which does not begin with "/app", so "m" is left out. A URL without a
    // path gives the same.
    EXPECT_EQ(cache.header("https://a.example.edu/"), "n=first; n=second");
    EXPECT_EQ(cache.header("https://a.example.edu"), "n=first; n=second");
    for (const char* bad : {"not a url", "", "/relative", "mailto:x"})
        EXPECT_EQ(cache.header(bad), "") << bad;
    // The snapshot keeps all five, even those no lookup here returned: the choice is made on
    // reading.
    EXPECT_EQ(cache.snapshot().size(), 5u);

    // The next refresh starts a new fetch; reads keep the old snapshot until
    // it completes, and a failed fetch keeps it too.
    cache.refresh();
    ASSERT_EQ(store.pending.size(), 1u);
    EXPECT_EQ(cache.value(url, "n"), "first");
    // nullopt reports a failed fetch, unlike the empty list further down, which is a real answer
    // and empties the snapshot.
    store.pending.front()(std::nullopt);
    store.pending.clear();
    EXPECT_EQ(cache.value(url, "n"), "first");
    cache.refresh();
    store.answer({});
    EXPECT_EQ(cache.value(url, "n"), "");
}

TEST(WebCookieCache, FetchesOnceMoreWhenTheStoreChangedDuringAFetch) {
    WebCookieCache cache;
    Store store;
    cache.setStore(store.fetch());
    // The running fetch may have read the store before the change, so its answer cannot be relied
    // on. However many changes come meanwhile, one more fetch covers them; a plain refresh at this
    // point would be dropped.
    cache.storeChanged(); // during the fetch: one more afterwards
    cache.storeChanged();
    store.answer({cookie("n", "old", "h")});
    // The second fetch was started from within the first one's delivery.
    ASSERT_EQ(store.pending.size(), 1u);
    store.answer({cookie("n", "new", "h")});
    EXPECT_TRUE(store.pending.empty());
    EXPECT_EQ(cache.value("http://h/", "n"), "new");

    // The store now refuses to fetch, so the last snapshot, "new", stays readable.
    store.gone = true; // a store that is gone ends nothing and starts nothing
    cache.refresh();
    cache.storeChanged();
    EXPECT_TRUE(store.pending.empty());
    EXPECT_EQ(cache.value("http://h/", "n"), "new");
}

TEST(CookieList, ReadsWithTheFormatsDefaultsAndSkips) {
    // Here "a" gets a slash before its path, while "b", "c" and "f" fall back to the given domain
    // and "/". The text "true" is not the boolean, so "c" is not secure. "d" and "e" have no
    // usable value and "" is no name, so those three are skipped.
    const auto cookies = CookieList::read(
        R"([{"name":"a","value":"1","domain":".x.example.com","path":"p","secure":true},
            {"name":"b","value":"2","path":""},
            {"name":"c","value":"3","domain":"","secure":"true"},
            {"name":"d","value":""},
            {"name":"","value":"5"},
            {"name":"e","value":6},
            {"name":"f","value":"7","domain":".","path":[["x"]]}])",
        "example.com");
    ASSERT_TRUE(cookies);
    const std::vector<CookieRecord> expected = {
        {"a", "1", ".x.example.com", "/p", true, false},
        {"b", "2", "example.com", "/", false, false},
        {"c", "3", "example.com", "/", false, false},
        {"f", "7", "example.com", "/", false, false},
    };
    EXPECT_EQ(*cookies, expected);

    std::string deep(100'000, '[');
    deep += std::string(100'000, ']');
    // These void the whole text and not just one entry: the top is not an array, an element is not
    // an object, or the text is not valid JSON.
    for (const std::string& bad :
         std::vector<std::string>{"{}", R"([{"name":"a","value":"1"}, 5])", "not json", "", "null",
                                  std::string("[\xff]"), "[" + deep + "]", deep})
        EXPECT_FALSE(CookieList::read(bad, "example.com")) << bad.substr(0, 40);
    // An empty list is a successful read of no cookies, to be told apart from the failures above.
    EXPECT_EQ(CookieList::read("[]", "example.com")->size(), 0u);
    // Deep values inside an object are passed over.
    const auto nested = CookieList::read(R"([{"name":"a","value":"1","x":)" + deep + "}]", "d");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->size(), 1u);
}

TEST(CookieList, WritesWhatReadsBack) {
    const std::vector<CookieRecord> cookies = {
        {"a", "1", ".example.com", "", true, false},
        {"b", "", "example.com", "/", false, false},         // no value: left out
        {"c", "\xff\xfe", "example.com", "/", false, false}, // not UTF-8: U+FFFD
        {"d", "引号\"\\", "h.example.com", "/x", false, true},
    };
    // The entry without a value is not written, so three of the four remain and the positions
    // below move up by one.
    const auto text = CookieList::write(cookies);
    const auto json = nlohmann::json::parse(text);
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0]["domain"], ".example.com");
    // An empty path is written as "/", so the first cookie comes back with a path it did not have.
    EXPECT_EQ(json[0]["path"], "/");
    EXPECT_EQ(json[0]["secure"], true);
    const auto back = CookieList::read(text, "fallback");
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0], (CookieRecord{"a", "1", ".example.com", "/", true, false}));
    // Each of the two invalid bytes becomes its own replacement character, and the list stays
    // valid UTF-8.
    EXPECT_EQ((*back)[1], (CookieRecord{"c", "\ufffd\ufffd", "example.com", "/", false, false}));
    // The last flag was true on writing and is false here: the format has no field for it.
    EXPECT_EQ((*back)[2], (CookieRecord{"d", "引号\"\\", "h.example.com", "/x", false, false}));
    EXPECT_EQ(CookieList::write({}), "[]");
}

TEST(CookieList, WritesWhatTheJsonLibraryWrites) {
    // Texts that need escaping, and UTF-8 that must pass as it is.
    const std::vector<CookieRecord> cookies = {
        {"a", "1", ".example.com", "", true, false},
        {"q\"b", "\\x\x01\x1f\x7f", "h.example.com", "/p\"", false, true},
        {"t", "\b\f\n\r\t", "example.com", "/", false, false},
        {"u", "引号", "例子.中国", "/路径", true, true},
        {"n", std::string("a\0b", 3), "example.com", "/", false, false}, // U+0000 is text
    };
    // The expected text comes from the library, with the same "/" for an empty path. Its objects
    // sort their keys, so the writer has to give domain, name, path, secure, value in that order
    // to match byte for byte.
    auto list = nlohmann::json::array();
    for (const auto& c : cookies)
        list.push_back({{"name", c.name},
                        {"value", c.value},
                        {"domain", c.domain},
                        {"path", c.path.empty() ? "/" : c.path},
                        {"secure", c.secure}});
    EXPECT_EQ(CookieList::write(cookies), list.dump());
}
