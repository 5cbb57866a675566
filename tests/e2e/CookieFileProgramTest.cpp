// The built program with a cookie file that is damaged at start, locked by
// another program while the page writes a cookie and the program is asked
// to quit, shared with a second run, or under a program killed mid-write.

#include "PageProgram.h"
#include "TestSupport.h"
#include "tests/cookies/CookieFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>

using namespace korvel;
using namespace korvel::test;
using namespace std::chrono_literals;

namespace {

// The lines of the program's stderr that name `about`.
std::vector<std::string> said(const TempDir& dir, const std::string& about) {
    const auto text = readFile(dir.path() + "/web.stderr");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (const auto line = text.substr(start, end - start); line.find(about) != line.npos)
            lines.push_back(line);
    return lines;
}

TEST(CookieFileProgram, StartsWithADamagedFileMovedAsideAndSaysSoOnce) {
    TempDir dir;
    const std::string damaged(4096, '\x5a');
    const auto file = dir.write("data/korvel/cookies.sqlite", damaged);
    {
        PageProgram run(dir, "");
        EXPECT_TRUE(run.heard("/up"));
        run.askToQuit();
        EXPECT_TRUE(run.ended());
    }
    EXPECT_EQ(readFile(file + ".corrupt-1"), damaged);
    EXPECT_TRUE(fileRows(file).empty()); // a new, working file
    const auto lines = said(dir, file);
    ASSERT_EQ(lines.size(), 1u) << readFile(dir.path() + "/web.stderr");
    EXPECT_NE(lines[0].find(file + ".corrupt-1"), std::string::npos) << lines[0];
}

TEST(CookieFileProgram, AQuitWaitsForTheCookieTheLockKeptOut) {
    TempDir dir;
    const auto file = dir.path() + "/data/korvel/cookies.sqlite";
    g_mkdir_with_parents((dir.path() + "/data/korvel").c_str(), 0700);
    {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, "
                     "name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed "
                     "INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER)",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    LockHolder holder(file);
    ASSERT_TRUE(holder.locked());
    {
        PageProgram run(dir, "Android.putWebCookie('http://h.example.edu/', 'sid', 'kept');");
        EXPECT_TRUE(run.heard("/up"));
        EXPECT_TRUE(fileRows(file).empty()); // kept out so far
        // The lock goes while the program is quitting: the quit waits for
        // the write, a second or so at most.
        run.askToQuit();
        holder.release();
        EXPECT_TRUE(run.ended());
    }
    EXPECT_EQ(fileRows(file), (std::set<FileRow>{{"sid", "h.example.edu", "/", "kept"}}));
    const auto lines = said(dir, file);
    ASSERT_FALSE(lines.empty()) << readFile(dir.path() + "/web.stderr");
    EXPECT_NE(lines[0].find("locked"), std::string::npos) << lines[0];
    for (const auto& line : lines)
        EXPECT_EQ(line.find("lost"), std::string::npos) << line;
}

// How many reports start with `prefix`, and the numbers after it.
std::vector<int> numbers(const std::set<std::string>& reports, const std::string& prefix) {
    std::vector<int> found;
    for (const auto& path : reports)
        if (path.starts_with(prefix))
            found.push_back(std::stoi(path.substr(prefix.size())));
    return found;
}

std::string integrityOf(const std::string& path) {
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW)
            answer += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return answer;
}

// The page puts cookies with an expiry and saves the account in a tight
// loop, reporting each answer; the program is killed (SIGKILL) after a
// random number of answers, ten times over one data directory. Each next
// run's page checks, through the program, that every write an earlier run
// was answered for is there; the file stays sound throughout.
TEST(CookieFileProgram, EveryAnsweredWriteSurvivesAKill) {
    TempDir dir;
    const auto file = dir.path() + "/data/korvel/cookies.sqlite";
    const unsigned seed = std::random_device()();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    std::vector<int> answered; // cookies the page was told "ok" for, all runs
    int lastAccount = -1;      // the account last answered ""
    constexpr int kRuns = 10, kPerRun = 400;
    for (int run = 0; run <= kRuns; ++run) {
        std::string expected = "[";
        for (const int i : answered)
            expected += std::to_string(i) + ",";
        expected += "]";
        const int from = run * kPerRun;
        const std::string script =
            // A site for each cookie: a site keeps its 180 most recent only.
            "function url(i) { return 'http://k.s' + i + '.edu/'; }"
            "var missing = " +
            expected +
            ".filter(function (i) {"
            "  return Android.cookie(url(i), 'c' + i) !== 'v' + i; });"
            "report('/missing/' + missing.length + '/' + missing.slice(0, 5).join(','));"
            "var account = Android.loadCred();"
            "report('/account/' + (account ? JSON.parse(account).u.slice(1) : '-1'));"
            "var i = " +
            std::to_string(from) +
            ";"
            "function step() {"
            "  if (Android.putWebCookie(url(i), 'c' + i, 'v' + i) === 'ok') report('/cookie/' + i);"
            "  if (Android.saveCred('u' + i, 'pw-' + i) === '') report('/saved/' + i);"
            "  if (++i < " +
            std::to_string(from + kPerRun) +
            ") setTimeout(step, 0);"
            "}"
            "setTimeout(step, 0);";
        PageProgram program(dir, script);
        ASSERT_TRUE(program.heardWhen([](const auto& reports) {
            return !numbers(reports, "/account/").empty();
        })) << "run "
            << run << ": " << program.stderrText();
        EXPECT_EQ(numbers(program.reports(), "/missing/"), std::vector<int>{0})
            << "run " << run << " lost cookies answered \"ok\" before the kill: "
            << *program.reports().lower_bound("/missing/");
        const auto account = numbers(program.reports(), "/account/");
        EXPECT_GE(account.at(0), lastAccount) << "run " << run << " lost the saved account";
        if (run == kRuns) {
            program.askToQuit();
            EXPECT_TRUE(program.ended());
            break;
        }
        // At a random moment among the writes.
        const std::size_t target = std::uniform_int_distribution<std::size_t>(1, 40)(random);
        ASSERT_TRUE(program.heardWhen([&](const auto& reports) {
            return numbers(reports, "/cookie/").size() >= target;
        })) << program.stderrText();
        program.kill();
        for (const int i : numbers(program.reports(), "/cookie/"))
            answered.push_back(i);
        for (const int i : numbers(program.reports(), "/saved/"))
            lastAccount = std::max(lastAccount, i);
        EXPECT_EQ(integrityOf(file), "ok") << "after run " << run;
        std::printf("run %d: killed after %zu answered cookies\n", run,
                    numbers(program.reports(), "/cookie/").size());
    }
    const auto rows = fileRows(file);
    for (const int i : answered)
        EXPECT_TRUE(rows.contains({"c" + std::to_string(i), "k.s" + std::to_string(i) + ".edu", "/",
                                   "v" + std::to_string(i)}))
            << "c" << i;
}

// Two runs with pages of their own (--web) on one data directory at once,
// each putting cookies of its own and one both put: after both quit, the
// file holds every cookie either put.
TEST(CookieFileProgram, TwoRunsOnOneDataDirectoryKeepEachOthersCookies) {
    TempDir dir;
    const auto file = dir.path() + "/data/korvel/cookies.sqlite";
    const auto writer = [](const std::string& tag) {
        return "var url = 'http://k.example.edu/', i = 0;"
               "function step() {"
               "  Android.putWebCookie(url, '" +
               tag +
               "' + i, 'v' + i);"
               "  Android.putWebCookie(url, 'both', '" +
               tag +
               "' + i);"
               "  if (++i < 30) setTimeout(step, 20); else report('/written');"
               "}"
               "step();";
    };
    {
        PageProgram first(dir, writer("a"), "first");
        ASSERT_TRUE(first.heard("/up")) << first.stderrText();
        PageProgram second(dir, writer("b"), "second");
        ASSERT_TRUE(first.heard("/written")) << first.stderrText();
        ASSERT_TRUE(second.heard("/written")) << second.stderrText();
        first.askToQuit();
        second.askToQuit();
        EXPECT_TRUE(first.ended());
        EXPECT_TRUE(second.ended());
    }
    const auto rows = fileRows(file);
    for (const std::string tag : {"a", "b"})
        for (int i = 0; i < 30; ++i)
            EXPECT_TRUE(rows.contains(
                {tag + std::to_string(i), "k.example.edu", "/", "v" + std::to_string(i)}))
                << tag << i;
    EXPECT_EQ(rows.size(), 61u);
}

} // namespace

int main(int argc, char** argv) {
    usePrivateDirectories();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
