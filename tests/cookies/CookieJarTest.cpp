// The page's cookie operations and the learning platform's hand-over on a
// real libsoup jar kept in a file, reopened as a restart would.

#include "cookies/CookieJar.h"
#include "TestSupport.h"
#include "bridge/CommandTable.h"
#include "bridge/CookieCommands.h"
#include "bridge/CxCommands.h"
#include "cookies/CookieIndex.h"
#include "cookies/CookieRule.h"
#include "cookies/NativeCookieStore.h"
#include "cookies/WebCookieCache.h"
#include "credentials/CxCrypto.h"
#include "net/Net.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <set>
#include <tuple>

using namespace korvel;
using namespace korvel::test;

namespace {

using Row =
    std::tuple<std::string, std::string, std::string, std::string>; // name domain path value

// Each test gets a fresh temporary directory and a store on a file in it, so no test sees
// another's cookies. The tests work through jar(), or take NativeCookieStore's lock when they
// touch the libsoup jar directly.
class CookieJarTest : public ::testing::Test {
  protected:
    void SetUp() override { open(); }

    void open() {
        // The old store must go before the new one is built. With the assignment alone,
        // make_unique would open the file a second time while the first store still had it, and a
        // restart would not be what is tested.
        store_.reset();
        store_ = std::make_unique<NativeCookieStore>(dir_.path() + "/cookies.sqlite");
    }
    // Made anew at each call from the store's present jar, so a call after open() reaches the
    // reopened store and not the jar of the one destroyed.
    CookieJar jar() const { return CookieJar(store_->jar()); }

    // What a server's Set-Cookie would leave in the store.
    void received(const char* name, const char* value, const char* domain, const char* path,
                  int maxAge) {
        // The jar is used here without CookieJar in between, so the store's lock is taken by hand.
        // Code that already holds the guard in these tests releases it before calling received().
        const auto guard = NativeCookieStore::lock();
        // The jar takes ownership of the new cookie, so it is not freed here. libsoup reads maxAge
        // as seconds to live: -1 makes a session cookie, 0 one that has already expired, which
        // deletes a stored match.
        soup_cookie_jar_add_cookie(store_->jar(),
                                   soup_cookie_new(name, value, domain, path, maxAge));
    }

    // The value is part of the row, so an old value left beside its replacement shows up as a
    // second row instead of being folded into the first.
    std::set<Row> rows() const {
        std::set<Row> out;
        for (const auto& c : jar().all())
            out.emplace(c.name, c.domain, c.path, c.value);
        return out;
    }

    // Declared before store_ and so destroyed after it: the store is closed while its directory
    // still exists.
    TempDir dir_;
    std::unique_ptr<NativeCookieStore> store_;
};

TEST_F(CookieJarTest, PutsSecureSessionCookiesAndReadsWhatTheStoreWouldSend) {
    EXPECT_EQ(jar().putCookie("https://sso.example.edu/login", "CASTGC", "TGT-1", "", ""), "ok");
    EXPECT_EQ(jar().cookie("https://sso.example.edu/any", "CASTGC"), "TGT-1");
    EXPECT_EQ(jar().cookie("http://sso.example.edu/any", "CASTGC"), ""); // Secure
    EXPECT_EQ(jar().cookie("https://a.sso.example.edu/", "CASTGC"), ""); // that host alone
    EXPECT_EQ(jar().cookie("https://sso.example.edu/any", ""), "");
    EXPECT_EQ(jar().cookie("not a url", "CASTGC"), "");

    // A domain of its own needs no URL; a dotted domain covers the hosts below.
    EXPECT_EQ(jar().putCookie("", "t", "1", ".example.edu", "/app"), "ok");
    // The path /app covers /app/p but not /other, so the same cookie is found by the first read
    // and missing from the second.
    EXPECT_EQ(jar().cookie("https://x.example.edu/app/p", "t"), "1");
    EXPECT_EQ(jar().cookie("https://x.example.edu/other", "t"), "");
    // The same name, domain and path replaces.
    EXPECT_EQ(jar().putCookie("", "t", "2", ".example.edu", "/app"), "ok");
    EXPECT_EQ(jar().cookie("https://x.example.edu/app/p", "t"), "2");
    // If t=1 had stayed beside t=2, the two rows would differ in value and the count would be 2.
    const auto all = rows();
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(), [](const Row& r) { return std::get<0>(r) == "t"; }),
        1);

    // Taken before the refused calls, to show at the end that none of them wrote, replaced or
    // removed a row.
    const auto before = rows();
    const struct {
        const char *url, *name, *value, *domain;
    } refused[] = {
        {"https://h/", "", "v", ""},    {"https://h/", "n", "", ""},
        {"not a url", "n", "v", ""},    {"", "n", "v", ""},
        {"https://h/", "a;b", "v", ""}, {"https://h/", "n", "v\r\nSet-Cookie: x=1", ""},
        {"https://h/", "a=b", "v", ""},
    };
    for (const auto& r : refused)
        EXPECT_EQ(jar().putCookie(r.url, r.name, r.value, r.domain, ""), "fail") << r.name;
    // The length 3 keeps the bytes after the NUL. The table above holds C strings, where this
    // value would end at "v" and be a valid one, so the case stands apart.
    EXPECT_EQ(jar().putCookie("", "n", std::string("v\0w", 3), "h", ""), "fail");
    EXPECT_EQ(rows(), before); // nothing written by a refused call
}

TEST_F(CookieJarTest, PutsWebCookiesForTheHostAloneForThirtyDays) {
    // The cookie's path is the URL's whole path without its query, /app/index here, and "/" for
    // the next URL, which has no path. The loop below checks both.
    EXPECT_EQ(jar().putWebCookie("http://xg.example.edu/app/index?x=1", "sid", "v"), "ok");
    EXPECT_EQ(jar().putWebCookie("http://xg.example.edu", "root", "r"), "ok");
    EXPECT_EQ(jar().cookie("http://xg.example.edu/app/index", "sid"), "v"); // plain http
    EXPECT_EQ(jar().cookie("http://a.xg.example.edu/app/index", "sid"), "");
    // A mailto URL parses but names no host the cookie could belong to.
    EXPECT_EQ(jar().putWebCookie("mailto:someone", "n", "v"), "fail");
    EXPECT_EQ(jar().putWebCookie("http://h/", "n", ""), "fail");

    // Held to the end of the test, since the jar is walked directly from here on.
    const auto guard = NativeCookieStore::lock();
    // libsoup returns a new list of copied cookies. Both the list and the cookies belong to the
    // caller, and the last statement of the test frees them together.
    GSList* all = soup_cookie_jar_all_cookies(store_->jar());
    for (GSList* item = all; item; item = item->next) {
        auto* c = static_cast<SoupCookie*>(item->data);
        EXPECT_STREQ(soup_cookie_get_domain(c), "xg.example.edu");
        EXPECT_FALSE(soup_cookie_get_secure(c));
        // g_get_real_time() counts microseconds and the expiry is in Unix seconds, hence the
        // division. The 5 seconds allowed below cover the time since the put and the rounding.
        const gint64 left =
            g_date_time_to_unix(soup_cookie_get_expires(c)) - g_get_real_time() / 1000000;
        EXPECT_NEAR(static_cast<double>(left), CookieJar::kWebCookieSeconds, 5);
        EXPECT_STREQ(soup_cookie_get_path(c),
                     g_str_equal(soup_cookie_get_name(c), "sid") ? "/app/index" : "/");
    }
    g_slist_free_full(all, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
}

TEST_F(CookieJarTest, ClearsByHostBySuffixAndAll) {
    EXPECT_TRUE(jar().clearAll()); // an empty store too
    // One cookie for each way a domain can relate to xg.example.edu: the host itself, its parent
    // with and without a dot, a host below it, a name that merely ends the same, and another site.
    for (const char* domain : {"xg.example.edu", ".example.edu", "example.edu", "a.xg.example.edu",
                               "badxg.example.edu", "other.org"})
        jar().putCookie("", "n", "v", domain, "");
    // An empty host matches nothing and must not be taken as "all".
    EXPECT_FALSE(jar().clear(""));
    // The leading dot makes no difference to the host meant. The cookies of xg.example.edu and of
    // both forms of its parent example.edu go; the host below it keeps its own.
    EXPECT_TRUE(jar().clear(".xg.example.edu"));
    std::set<std::string> left;
    for (const auto& c : jar().all())
        left.insert(c.domain);
    EXPECT_EQ(left, (std::set<std::string>{"a.xg.example.edu", "badxg.example.edu", "other.org"}));
    EXPECT_FALSE(jar().clear("xg.example.edu")); // nothing more to delete

    // No "." boundary: a look-alike name goes too.
    EXPECT_EQ(jar().clearCount("xg.example.edu"), 2);
    EXPECT_EQ(jar().clearCount("xg.example.edu"), 0);
    EXPECT_TRUE(jar().clearAll());
    EXPECT_TRUE(jar().all().empty());
}

TEST_F(CookieJarTest, ExpiredAndRefusedCookiesAreNeverReportedAsThere) {
    received("gone", "v", "gone.example", "/", 1);
    received("kept", "v", "kept.example", "/", 3600);
    g_usleep(1'200'000); // "gone" expires; libsoup still lists it
    EXPECT_EQ(rows(), (std::set<Row>{{"kept", "kept.example", "/", "v"}}));
    // The expired cookie does not count as deleted, so both clears answer as if it had never been
    // there: false here, 0 from clearCount.
    EXPECT_FALSE(jar().clear("gone.example"));
    EXPECT_EQ(jar().clearCount("gone.example"), 0);

    // Domains that are public suffixes are refused by the store: "fail".
    for (const char* domain : {".com", "edu.cn", ".github.io"}) {
        EXPECT_EQ(jar().putCookie("https://a.example/", "n", "v", domain, "/"), "fail") << domain;
        EXPECT_FALSE(jar().add({"n", "v", domain, "/", false, false})) << domain;
    }
    EXPECT_EQ(jar().putCookie("https://a.example/", "n", "v", ".a.example", "/"), "ok");
    // Putting the same cookie again keeps it: still "ok".
    EXPECT_EQ(jar().putCookie("https://a.example/", "n", "v", ".a.example", "/"), "ok");
    // "kept" and the one "n" for .a.example: the second put replaced the first, and the three
    // refused domains left nothing.
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(CookieJarTest, KeepsExactlyThePersistentCookiesAcrossARestart) {
    const int day = 86400;
    // A cookie is identified by name, domain and path together. The three "sid" cookies are
    // therefore separate, and the later changes to /b and /c must leave /a alone, in the jar and
    // in the file.
    received("sid", "a", "h.example.edu", "/a", day);
    received("sid", "b", "h.example.edu", "/b", day); // same name, other path
    received("sid", "c", "h.example.edu", "/c", day);
    received("keep", "1", ".example.edu", "/", day);
    received("session", "s", "h.example.edu", "/", -1); // gone after a restart
    received("sid", "b2", "h.example.edu", "/b", day);  // replaces /b alone
    {
        // The guard has a scope of its own, so that it is released before the next received(),
        // which takes the lock itself.
        const auto guard = NativeCookieStore::lock();
        // libsoup deletes the stored cookie equal to the one given, and compares the value as well
        // as name and path, so "c" must be repeated here. The call does not take ownership, hence
        // the free below.
        SoupCookie* doomed = soup_cookie_new("sid", "c", "h.example.edu", "/c", day);
        soup_cookie_jar_delete_cookie(store_->jar(), doomed); // deletes /c alone
        soup_cookie_free(doomed);
    }
    // The session cookie replaces a persistent one, whose row must then leave the file. A row left
    // behind would bring keep=1 back after the restart.
    received("keep", "2", ".example.edu", "/", -1); // now a session cookie: not on disk
    received("late", "x", "h.example.edu", "/", 2 * day);
    received("late", "x", "h.example.edu", "/", 0); // expired at once: deleted
    const std::set<Row> persistent = {
        {"sid", "h.example.edu", "/a", "a"},
        {"sid", "h.example.edu", "/b", "b2"},
    };
    open();
    EXPECT_EQ(rows(), persistent);
    open(); // and again: nothing brought back, nothing lost
    EXPECT_EQ(rows(), persistent);
}

TEST_F(CookieJarTest, ReadsTheFileLibsoupsOwnDatabaseJarWrote) {
    // Closes the store that SetUp() opened, so that libsoup's jar works on the file alone. The
    // block below likewise drops that jar before the store opens the file again.
    store_.reset();
    {
        auto old = GObjectPtr<SoupCookieJar>::adopt(
            soup_cookie_jar_db_new((dir_.path() + "/cookies.sqlite").c_str(), FALSE));
        soup_cookie_jar_add_cookie(old.get(), soup_cookie_new("a", "1", ".example.edu", "/", 3600));
        soup_cookie_jar_add_cookie(old.get(),
                                   soup_cookie_new("b", "2", "h.example.edu", "/x", 3600));
    }
    open();
    EXPECT_EQ(rows(),
              (std::set<Row>{{"a", ".example.edu", "/", "1"}, {"b", "h.example.edu", "/x", "2"}}));
}

TEST_F(CookieJarTest, DumpsLoadsAndChecksTheLogin) {
    EXPECT_EQ(CxCrypto::dumpCookies(jar()), "[]");
    EXPECT_FALSE(CxCrypto::hasLogin(jar()));
    jar().putCookie("", "uid", "lower", "example.com", "");
    jar().putCookie("", "UID", "x", "other.org", "/p");
    jar().putCookie("", "t", "1", ".mooc.example.com", "");
    EXPECT_TRUE(CxCrypto::hasLogin(jar())); // any domain

    const auto dump = CxCrypto::dumpCookies(jar());
    const auto list = nlohmann::json::parse(dump);
    ASSERT_EQ(list.size(), 3u);
    // Emptied first, so that what is found afterwards can only have come from the dump.
    EXPECT_TRUE(jar().clearAll());
    // The last argument is the domain for entries that name none. Here other.org and
    // .mooc.example.com come back under their own domains and not under example.com.
    EXPECT_EQ(CxCrypto::loadCookies(jar(), dump, "example.com"), 3);
    // Domain cookies come back as domain cookies.
    std::set<std::string> domains;
    for (const auto& c : jar().all())
        domains.insert(c.domain);
    EXPECT_EQ(domains, (std::set<std::string>{"example.com", "other.org", ".mooc.example.com"}));
    EXPECT_EQ(jar().cookie("https://a.mooc.example.com/", "t"), "1");

    EXPECT_EQ(CxCrypto::loadCookies(jar(), "{}", "example.com"), 0);
    EXPECT_EQ(CxCrypto::loadCookies(jar(), "", "example.com"), 0);
    // One element that is not an object makes the whole list count for nothing, even the good
    // entry before it. In the next list each element is an object, so only the bad ones are
    // skipped: the empty value and the ";" in a name, which leaves 1.
    EXPECT_EQ(CxCrypto::loadCookies(jar(), R"([{"name":"a","value":"1"},3])", "example.com"), 0);
    EXPECT_EQ(CxCrypto::loadCookies(
                  jar(),
                  R"([{"name":"a","value":"1"},{"name":"b","value":""},{"name":"c;","value":"1"}])",
                  "example.com"),
              1);
    // Shows both that the entry went to the default domain and that a loaded cookie is not marked
    // Secure, since it is read for plain http.
    EXPECT_EQ(jar().cookie("http://example.com/", "a"), "1");
}

// The index the clears, the login check and the dump use against the jar
// itself, after each change of a table of them, on the store's jar and on a
// jar that had cookies before it was indexed.
TEST_F(CookieJarTest, TheIndexAgreesWithTheJarAfterEveryChange) {
    using Keyed = std::set<Row>;
    const auto row = [](SoupCookie* c) {
        return Row{soup_cookie_get_name(c), soup_cookie_get_domain(c), soup_cookie_get_path(c),
                   soup_cookie_get_value(c)};
    };
    const auto rowsOf = [&](const CookieIndex::Cookies& cookies) {
        Keyed out;
        for (const auto& c : cookies)
            out.insert(row(c->cookie));
        return out;
    };
    const auto check = [&](SoupCookieJar* jar, const std::string& step) {
        // Held for the whole comparison, so that the jar's list and the index describe the same
        // moment.
        const auto guard = NativeCookieStore::lock();
        // Owns the list and its cookies. The plain pointers gathered below are valid only as long
        // as this lives.
        const SoupCookieList listed(soup_cookie_jar_all_cookies(jar));
        std::vector<SoupCookie*> cookies;
        for (GSList* item = listed.get(); item; item = item->next)
            cookies.push_back(static_cast<SoupCookie*>(item->data));
        // Works out the expected answer by testing every listed cookie in turn, without the index,
        // so that a fault in the index cannot hide in both sides.
        const auto where = [&](auto keep) {
            Keyed out;
            for (auto* c : cookies)
                if (keep(std::string_view(soup_cookie_get_domain(c)), soup_cookie_get_name(c)))
                    out.insert(row(c));
            return out;
        };
        auto& index = CookieIndex::of(jar);
        // The comparisons below are of sets, where a cookie indexed twice would vanish; the size
        // catches it.
        EXPECT_EQ(index.size(), cookies.size()) << step;
        EXPECT_EQ(rowsOf(index.all()), where([](auto, auto) { return true; })) << step;
        for (const char* host :
             {"h.example.edu", "a.h.example.edu", ".h.example.edu", "example.edu",
              "badh.example.edu", "edu", "other.org", "x.y.other.org", "", "127.0.0.1"})
            EXPECT_EQ(rowsOf(index.forHost(host)),
                      where([&](std::string_view d, auto) { return CookieRule::match(d, host); }))
                << step << " host " << host;
        // Suffixes are compared as plain text: "h.example.edu" also finds badh.example.edu, and ""
        // finds every cookie.
        for (const char* suffix : {"h.example.edu", ".example.edu", "edu", "", "org", "nothing"})
            EXPECT_EQ(rowsOf(index.withDomainSuffix(suffix)),
                      where([&](std::string_view d, auto) { return d.ends_with(suffix); }))
                << step << " suffix " << suffix;
        for (const char* name : {"UID", "n", "m", "none"})
            EXPECT_EQ(rowsOf(index.named(name)),
                      where([&](auto, std::string_view n) { return n == name; }))
                << step << " name " << name;
    };

    struct Step {
        const char* what;
        std::function<void(SoupCookieJar*)> run;
    };
    const auto add = [](const char* name, const char* value, const char* domain, const char* path,
                        int maxAge) {
        // Builds a new cookie at each run, because the jar keeps the one it is given and the same
        // steps run on two jars. The captured pointers are to string literals, which outlive the
        // steps.
        return [=](SoupCookieJar* jar) {
            const auto guard = NativeCookieStore::lock();
            soup_cookie_jar_add_cookie(jar, soup_cookie_new(name, value, domain, path, maxAge));
        };
    };
    // The order matters: later steps replace, delete or clear what earlier ones added, and the
    // expiry step counts on the clears before it. The first seven only add cookies, straight
    // through libsoup, which the late-indexed jar below relies on.
    const std::vector<Step> steps = {
        {"host cookie", add("n", "1", "h.example.edu", "/", 3600)},
        {"domain cookie", add("n", "2", ".example.edu", "/", -1)},
        {"same name, other path", add("n", "3", "h.example.edu", "/x", 3600)},
        {"look-alike domain", add("m", "4", "badh.example.edu", "/", 3600)},
        {"deeper host", add("UID", "5", "a.h.example.edu", "/", 3600)},
        {"address host", add("m", "6", "127.0.0.1", "/", 3600)},
        {"other site", add("UID", "7", ".other.org", "/", 3600)},
        {"value replaced", add("n", "8", "h.example.edu", "/", 3600)},
        {"deleted by an expired copy", add("m", "x", "badh.example.edu", "/", 0)},
        {"short-lived", add("n", "9", "other.org", "/", 1)},
        {"page clears a host", [&](SoupCookieJar* jar) { CookieJar(jar).clear("h.example.edu"); }},
        {"page clears a suffix", [&](SoupCookieJar* jar) { CookieJar(jar).clearCount("0.0.1"); }},
        {"the short-lived one expires and a walk drops it",
         [&](SoupCookieJar* jar) {
             // Clearing h.example.edu removed its "n" cookies for / and /x and the one for
             // .example.edu. Only the one-second cookie of other.org is left, and the sleep
             // outlasts it.
             EXPECT_EQ(CookieJar(jar).named("n").size(), 1u); // the other site's
             g_usleep(1'100'000);
             EXPECT_TRUE(CookieJar(jar).named("n").empty());
         }},
        {"page clears all", [&](SoupCookieJar* jar) { CookieJar(jar).clearAll(); }},
    };
    // The store's jar, indexed from the start.
    for (const auto& step : steps) {
        step.run(store_->jar());
        check(store_->jar(), step.what);
    }
    // A jar with cookies before its index was made.
    auto other = GObjectPtr<SoupCookieJar>::adopt(soup_cookie_jar_new());
    soup_cookie_jar_set_accept_policy(other.get(), SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
    // These seven steps never go through CookieJar, so the check after them is the first to ask
    // for this jar's index, which must then pick up cookies already there.
    for (std::size_t i = 0; i < 7; ++i)
        steps[i].run(other.get());
    check(other.get(), "indexed late");
    // Goes on from step 7 without repeating the adds, so the index made late must now follow a
    // replacement, deletions, an expiry and the clears.
    for (std::size_t i = 7; i < steps.size(); ++i) {
        steps[i].run(other.get());
        check(other.get(), std::string("late: ") + steps[i].what);
    }
}

TEST(CxCrypto, EncryptsAsOpensslDoes) {
    // Known answers from the command line:
    //   printf '%s' TEXT | openssl enc -aes-128-cbc -K $(printf KEY | xxd -p)
    //       -iv $(printf KEY | xxd -p) -base64 -A   (one line)
    const std::string key = "Rb5sNq8Jx2Tc_KEY";
    // The lengths try the padding. 15 bytes fill up to one block of 16, which is 24 characters of
    // base64; 16 bytes need a second block of padding alone, so 32 bytes and 44 characters.
    const struct {
        const char *text, *cipher;
    } cases[] = {
        {"abc", "yo8FNZtg8LYKukgoRTGDIw=="},
        {"123456789012345", "VMmFJa2rpPgvBvGaBsWgjQ=="},
        {"1234567890123456", "KffgsleLMIv1dQgtURR2s5QTqPbS45DKorL4LGCA+dE="},
        {"密码Pass!", "LsImcH0/0N7KvAJkXPkPAQ=="},
        {"0123456789abcdefghijklmnopqrstuvwxyzABCD",
         "xtSyxndP1v7HcmI/3vn8ZTOwWi96Jw2r5X1dHCMSPWmfSx6M6PCZ1Oip8J1rs7c3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CxCrypto::aesB64(c.text, key), c.cipher) << c.text;
    // A long one, whose base64 is written over its own cipher: the SHA-256
    // of the command line's answer for 100,000 times "x".
    const auto longer = CxCrypto::aesB64(std::string(100'000, 'x'), key);
    // 100,000 is a multiple of 16, so a whole block of padding follows: 100,016 bytes. That is
    // 33,338 groups of three and a rest of two, so 33,339 groups of four characters.
    EXPECT_EQ(longer.size(), 133'356u);
    EXPECT_EQ(takeString(g_compute_checksum_for_string(G_CHECKSUM_SHA256, longer.c_str(), -1)),
              "911b76f5c3551aa5df3667edbfca00b1b7e690299f1946a666120e6f8d580027");
    // Empty text gives an empty answer and not a block of padding. A key that is not 16 bytes long
    // gives the same on the next line.
    EXPECT_EQ(CxCrypto::aesB64("", key), "");
    EXPECT_EQ(CxCrypto::aesB64("abc", "short"), "");
    // 4,194,304 bytes and 16 of padding make 4,194,320, which leaves 2 over when divided by 3. The
    // last + 4 is for that partial group, giving 5,592,428 characters.
    EXPECT_EQ(CxCrypto::aesB64(std::string(4 << 20, 'x'), key).size(),
              ((4u << 20) + 16) / 3 * 4 + 4);
}

TEST_F(CookieJarTest, StaysWholeWhileTheRelayStoresCookiesAndThePageClears) {
    std::atomic<int> served{0};
    LocalServer server([&](SoupServerMessage* msg, const char* path) {
        auto* headers = soup_server_message_get_response_headers(msg);
        // Incremented once per answer and kept, so both cookies of one answer carry the same
        // number. The "r" cookies are all new, while "shared" replaces the one from an earlier
        // request to the same path.
        const auto n = std::to_string(++served);
        soup_message_headers_append(headers, "Set-Cookie", ("r" + n + "=v; Max-Age=600").c_str());
        const auto shared = "shared=" + n + "; Max-Age=600; Path=" + std::string(path);
        soup_message_headers_append(headers, "Set-Cookie", shared.c_str());
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "ok", 2);
    });
    NetConfig config;
    config.baseUrl = server.url("");
    config.cookieJar = store_->jar();
    Net net(std::move(config));

    constexpr int kRequests = 300;
    std::atomic<int> answered{0};
    // i % 7 gives the paths /p0 to /p6, so the 300 answers keep replacing seven "shared" cookies
    // while adding 300 others.
    for (int i = 0; i < kRequests; ++i)
        net.send("GET", "/p" + std::to_string(i % 7), "", "", "", [&](NetResult) { answered++; });
    // The page writes, reads and clears on this thread meanwhile.
    int rounds = 0;
    // The condition does the page's work each time it is polled, and only then says whether all
    // answers are in. That is how writes, reads, clears and dumps fall between the relay's own
    // writes.
    ASSERT_TRUE(runUntil(
        [&] {
            ++rounds;
            jar().putCookie("", "page", std::to_string(rounds), "127.0.0.1", "");
            jar().cookie(server.url("/p1"), "shared");
            if (rounds % 5 == 0)
                jar().clearCount("127.0.0.1");
            if (rounds % 11 == 0)
                jar().clear("127.0.0.1");
            CxCrypto::dumpCookies(jar());
            return answered == kRequests;
        },
        std::chrono::seconds(60)));
    // More than 10 rounds means the 11th was reached, so clearCount ran at least twice (rounds 5
    // and 10) and clear at least once (round 11).
    EXPECT_GT(rounds, 10);
    // The store is still whole: a write and a read after the storm.
    EXPECT_EQ(jar().putCookie("", "after", "1", "127.0.0.1", ""), "ok");
    EXPECT_EQ(jar().cookie(server.url("/"), "after"), ""); // Secure, plain http
    EXPECT_NE(CxCrypto::dumpCookies(jar()), "[]");
}

} // namespace

namespace {

// The commands as the page reaches them, with the process's store.
class CookieCommandsTest : public ::testing::Test {
  protected:
    // The store is the process's one, set up once for the suite, so cookies last from one test to
    // the next. The directory is static so that it outlives every test using that store.
    static void SetUpTestSuite() {
        static TempDir dir;
        NativeCookieStore::initShared(dir.path() + "/cookies.sqlite");
    }
    void SetUp() override {
        CookieCommands::route(table_, web_);
        CxCommands::route(table_, web_);
    }
    CookieJar jar() const { return CookieJar(NativeCookieStore::shared()->jar()); }

    // Declared before table_, so it is destroyed after the table whose routes were given it.
    WebCookieCache web_; // never connected: reads find nothing
    CommandTable table_;
};

TEST_F(CookieCommandsTest, AnswersAbsurdInputAndKeepsWhatIsStored) {
    // Something must be stored, or the comparison at the end would hold even if a command had
    // cleared the jar.
    ASSERT_EQ(table_.dispatch("putCookie", {"", "keep", "1", "example.edu", ""}), "ok");
    const auto before = jar().all();

    const std::string huge(4 << 20, 'x');
    const std::string nul("a\0b", 3);
    // Well-formed JSON nested 100,000 deep: code that called itself once per level would need as
    // many stack frames.
    std::string deep(100'000, '[');
    deep += std::string(100'000, ']');
    // The flat counterpart: 100,001 numbers, none of them a cookie object.
    std::string numbers = "[";
    for (int i = 0; i < 100'000; ++i)
        numbers += "1,";
    numbers += "1]";
    const struct {
        const char* name;
        CommandTable::Args args;
        std::string answer;
    } cases[] = {
        {"cookie", {}, ""},
        {"cookie", {huge, huge}, ""},
        {"cookie", {"https://example.edu/" + nul, "keep"}, ""},
        {"putCookie", {}, "fail"},
        {"putCookie", {"https://example.edu/", nul, "v", "", ""}, "fail"},
        {"putCookie", {"", "n", "v", nul, ""}, "fail"},
        {"putWebCookie", {}, "fail"},
        {"putWebCookie", {huge, "n", "v"}, "fail"},
        {"clearCookiesFor", {}, "0"},
        {"clearCookiesFor", {huge}, "0"},
        {"webCookie", {}, ""},
        {"webCookieLike", {huge, huge}, ""},
        {"webCookieAll", {nul}, ""},
        {"cxLoadCookies", {}, "0"},
        {"cxLoadCookies", {huge}, "0"},
        {"cxLoadCookies", {deep}, "0"},
        {"cxLoadCookies", {numbers}, "0"},
        {"cxLoadCookies", {"[{\"name\":\"\xff\",\"value\":\"\xfe\"}]"}, "0"},
        {"cxLoadCookies", {nul}, "0"},
        {"cxSyncWeb", {}, "0"},
        {"cxAes", {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table_.dispatch(c.name, c.args), c.answer) << c.name;
    // Compares whole cookies, so neither a stray write nor a stray delete by the calls above goes
    // unnoticed.
    EXPECT_EQ(jar().all(), before);
    EXPECT_EQ(table_.dispatch("cxAes", {huge}).size(), ((4u << 20) + 16) / 3 * 4 + 4);
    EXPECT_EQ(table_.dispatch("cxHasLogin", {huge}), "0");
}

TEST_F(CookieCommandsTest, LoadsALongCookieList) {
    nlohmann::json list = nlohmann::json::array();
    // Every name is different and the domains repeat after 1,000, so each of h0 to h999 gets 100
    // cookies.
    for (int i = 0; i < 100'000; ++i)
        list.push_back({{"name", "n" + std::to_string(i)},
                        {"value", "v"},
                        {"domain", "h" + std::to_string(i % 1000) + ".example.edu"}});
    EXPECT_EQ(table_.dispatch("cxLoadCookies", {list.dump()}), "100000");
    EXPECT_EQ(table_.dispatch("cxClearCookies", {}), "0"); // another domain
    // Leaves the shared store empty for whichever test comes next, as the dump confirms.
    EXPECT_EQ(table_.dispatch("clearCookies", {}), "1");
    EXPECT_EQ(table_.dispatch("cxDumpCookies", {}), "[]");
}

} // namespace
