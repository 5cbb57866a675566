// A server that sets cookies without end, through the real relay into the
// native store, and a file that such a flood once filled: the store keeps
// each site's and its whole count within its caps, and what goes is what
// was used least lately.

#include "CookieFiles.h"
#include "TestSupport.h"
#include "cookies/CookieJar.h"
#include "cookies/CookieLimits.h"
#include "cookies/NativeCookieStore.h"
#include "net/Net.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

using namespace korvel;
using namespace korvel::test;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kPerDomain = CookieCaps{}.perDomain;
constexpr std::size_t kTotal = CookieCaps{}.total;

// The names in a Cookie header.
std::set<std::string> namesIn(const std::string& header) {
    std::set<std::string> names;
    for (std::size_t at = 0; at < header.size();) {
        const auto end = std::min(header.find("; ", at), header.size());
        const auto pair = header.substr(at, end - at);
        names.insert(pair.substr(0, pair.find('=')));
        at = end + 2;
    }
    return names;
}

// The loopback server: /flood/N answers with 1,000 new cookies named N_i,
// /set/PATH?NAME sets one cookie for PATH; every request's Cookie header is
// kept by its path.
class FloodServer {
  public:
    static constexpr int kPerAnswer = 1000;

    std::string url(const std::string& path) const { return server_.url(path); }
    std::string cookieHeaderOf(const std::string& path) {
        const auto found = seen_.find(path);
        return found == seen_.end() ? "<not asked>" : found->second;
    }

  private:
    void serve(SoupServerMessage* msg, const char* path) {
        const char* cookie =
            soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Cookie");
        const std::string p = path;
        seen_[p] = cookie ? cookie : "";
        auto* out = soup_server_message_get_response_headers(msg);
        if (p.starts_with("/flood/")) {
            const auto answer = p.substr(7);
            for (int i = 0; i < kPerAnswer; ++i)
                soup_message_headers_append(
                    out, "Set-Cookie",
                    (answer + "_" + std::to_string(i) + "=v; Max-Age=3600; Path=/").c_str());
        } else if (p.starts_with("/set/")) {
            const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
            soup_message_headers_append(
                out, "Set-Cookie",
                (std::string(query ? query : "") + "=v; Max-Age=3600; Path=" + p.substr(4))
                    .c_str());
        }
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "ok", 2);
    }

    LocalServer server_{[this](SoupServerMessage* msg, const char* path) { serve(msg, path); }};
    std::map<std::string, std::string> seen_;
};

// The relay on the store's jar; fetch() waits for one answer.
class Relay {
  public:
    Relay(const FloodServer& server, SoupCookieJar* jar) {
        NetConfig config;
        config.baseUrl = server.url("");
        config.cookieJar = jar;
        net_ = std::make_unique<Net>(std::move(config));
    }

    int fetch(const std::string& path) {
        std::optional<int> status;
        std::mutex mutex;
        net_->send("GET", path, "", "", "", [&](NetResult result) {
            const std::lock_guard lock(mutex);
            status = result.status;
        });
        EXPECT_TRUE(runUntil(
            [&] {
                const std::lock_guard lock(mutex);
                return status.has_value();
            },
            30s))
            << path;
        const std::lock_guard lock(mutex);
        return status.value_or(-1);
    }

  private:
    std::unique_ptr<Net> net_;
};

std::set<std::string> namesInJar(const CookieJar& jar) {
    std::set<std::string> names;
    for (const auto& cookie : jar.all())
        names.insert(cookie.name);
    return names;
}

// The names answer N set last: N_(1000-count) … N_999.
std::set<std::string> lastOf(int answer, std::size_t count) {
    std::set<std::string> names;
    for (auto i = FloodServer::kPerAnswer - static_cast<int>(count); i < FloodServer::kPerAnswer;
         ++i)
        names.insert(std::to_string(answer) + "_" + std::to_string(i));
    return names;
}

TEST(CookieFlood, AServerThatSetsCookiesWithoutEndKeepsItsNewestWithinTheCap) {
    TempDir dir;
    const auto file = dir.path() + "/cookies.sqlite";
    FloodServer server;
    constexpr int kAnswers = 10;
    {
        NativeCookieStore store(file);
        const CookieJar jar(store.jar());
        Relay relay(server, store.jar());
        for (int answer = 0; answer < kAnswers; ++answer)
            ASSERT_EQ(relay.fetch("/flood/" + std::to_string(answer)), 200);
        ASSERT_EQ(relay.fetch("/look"), 200);

        const auto newest = lastOf(kAnswers - 1, kPerDomain);
        EXPECT_EQ(jar.size(), kPerDomain);
        EXPECT_EQ(namesInJar(jar), newest);
        // What the server is sent stays as small as the jar.
        EXPECT_EQ(namesIn(server.cookieHeaderOf("/look")), newest);
        EXPECT_EQ(namesIn(server.cookieHeaderOf("/flood/9")), lastOf(kAnswers - 2, kPerDomain));
        EXPECT_TRUE(store.flush(10s));
        EXPECT_EQ(fileRows(file).size(), kPerDomain);
    }
    // And the next start reads no more than that.
    NativeCookieStore again(file);
    EXPECT_EQ(namesInJar(CookieJar(again.jar())), lastOf(kAnswers - 1, kPerDomain));
}

TEST(CookieFlood, ACookieSentLatelyOutlivesThoseSetBeforeIt) {
    TempDir dir;
    FloodServer server;
    NativeCookieStore store(dir.path() + "/cookies.sqlite");
    const CookieJar jar(store.jar());
    Relay relay(server, store.jar());
    // One cookie for /a, then the rest of the cap for /b.
    ASSERT_EQ(relay.fetch("/set/a?sent"), 200);
    for (std::size_t i = 0; i + 1 < kPerDomain; ++i)
        ASSERT_EQ(relay.fetch("/set/b?b" + std::to_string(i)), 200);
    ASSERT_EQ(jar.size(), kPerDomain);
    // /a is asked again (its cookie sent); one more for /b, set from
    // elsewhere so that /b's cookies are not sent meanwhile.
    ASSERT_EQ(relay.fetch("/a/again"), 200);
    EXPECT_EQ(server.cookieHeaderOf("/a/again"), "sent=v");
    ASSERT_EQ(relay.fetch("/set/b?more"), 200);

    const auto names = namesInJar(jar);
    EXPECT_EQ(names.size(), kPerDomain);
    EXPECT_TRUE(names.contains("sent"));
    EXPECT_FALSE(names.contains("b0")); // the least recently used
    EXPECT_TRUE(names.contains("b1"));
    EXPECT_TRUE(names.contains("more"));
}

// Rows as a store writes them, straight into the file: `rows` of
// (host, name), same-site Lax as a page's cookie, each written one
// microsecond after the one before.
void writeRows(const std::string& path,
               const std::vector<std::pair<std::string, std::string>>& rows) {
    {
        const NativeCookieStore made(path); // the table
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, "
                       "isSecure, isHttpOnly, sameSite) VALUES (?1, 'v', ?2, '/', ?3, ?4, 0, 0, 1)",
                       -1, &insert, nullptr);
    const auto expiry = g_get_real_time() / G_USEC_PER_SEC + 3600;
    const auto written = g_get_real_time() - 3'600'000'000;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        sqlite3_bind_text(insert, 1, rows[i].second.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, rows[i].first.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 3, expiry);
        sqlite3_bind_int64(insert, 4, written + static_cast<sqlite3_int64>(i));
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(CookieFlood, AFloodedFileIsReadWithinTheCapsAndTrimmed) {
    const struct {
        const char* name;
        std::size_t rows;
        std::size_t sites; // row i is of site i % sites
        std::size_t kept;  // the newest rows kept
    } cases[] = {
        {"one site, 40,000 rows", 40'000, 1, kPerDomain},
        {"40 sites, 100 rows each", 4'000, 40, kTotal},
        {"a site and its subdomains count as one", 1'000, 0, kPerDomain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.path() + "/cookies.sqlite";
        std::vector<std::pair<std::string, std::string>> rows;
        for (std::size_t i = 0; i < c.rows; ++i)
            rows.emplace_back(c.sites ? "h.site" + std::to_string(i % c.sites) + ".edu"
                                      : "h" + std::to_string(i) + ".site.edu",
                              "n" + std::to_string(i));
        writeRows(file, rows);
        std::set<std::string> newest;
        for (auto i = c.rows - c.kept; i < c.rows; ++i)
            newest.insert("n" + std::to_string(i));

        NativeCookieStore store(file);
        const CookieJar jar(store.jar());
        EXPECT_EQ(namesInJar(jar), newest);
        EXPECT_TRUE(store.flush(10s));
        std::set<std::string> inFile;
        for (const auto& row : fileRows(file))
            inFile.insert(std::get<0>(row));
        EXPECT_EQ(inFile, newest);
    }
}

} // namespace
