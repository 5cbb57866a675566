// The built program with a cookie file that is damaged at start, or locked
// by another program while the page writes a cookie and the program is
// asked to quit.

#include "TestSupport.h"
#include "tests/cookies/CookieFiles.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace korvel;
using namespace korvel::test;
using namespace std::chrono_literals;

namespace {

// One run of the program with its own data directory and page; the page
// tells the loopback server what it did.
class ProgramRun {
  public:
    ProgramRun(const TempDir& dir, const std::string& script)
        : server_([this](SoupServerMessage* msg, const char* path) {
              heard_.insert(path);
              soup_server_message_set_status(msg, 204, nullptr);
          }) {
        dir.write("web/index.html", "<!doctype html><meta charset=utf-8><p>cookies<script>" +
                                        script + "new Image().src = '" + server_.url("/up") +
                                        "';</script>");
        const auto owned = GObjectPtr<GSubprocessLauncher>::adopt(
            g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE));
        auto* launcher = owned.get();
        g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (dir.path() + "/data").c_str(),
                                     TRUE);
        g_subprocess_launcher_setenv(launcher, "XDG_CACHE_HOME", (dir.path() + "/cache").c_str(),
                                     TRUE);
        g_subprocess_launcher_set_stderr_file_path(launcher, (dir.path() + "/stderr").c_str());
        const auto web = dir.path() + "/web";
        GErrorPtr error;
        process_ = GObjectPtr<GSubprocess>::adopt(g_subprocess_launcher_spawn(
            launcher, GErrorOut(error), KORVEL_BINARY, "--web", web.c_str(), nullptr));
        if (process_)
            g_subprocess_wait_async(
                process_.get(), nullptr,
                [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; },
                &ended_);
    }
    ~ProgramRun() {
        if (process_ && !ended_) {
            g_subprocess_force_exit(process_.get());
            runUntil([this] { return ended_; }, 10s);
        }
    }

    bool heard(const std::string& path) {
        return runUntil([&] { return heard_.contains(path) || ended_; }, 60s) &&
               heard_.contains(path);
    }
    // Asks the program to quit as the desktop does.
    void askToQuit() {
        if (process_)
            g_subprocess_send_signal(process_.get(), SIGTERM);
    }
    // Whether it ended cleanly.
    bool ended() {
        return process_ && runUntil([this] { return ended_; }, 30s) &&
               g_subprocess_get_if_exited(process_.get()) &&
               g_subprocess_get_exit_status(process_.get()) == 0;
    }

  private:
    LocalServer server_;
    std::set<std::string> heard_;
    GObjectPtr<GSubprocess> process_;
    bool ended_ = false;
};

// The lines of the program's stderr that name `about`.
std::vector<std::string> said(const TempDir& dir, const std::string& about) {
    const auto text = readFile(dir.path() + "/stderr");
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
        ProgramRun run(dir, "");
        EXPECT_TRUE(run.heard("/up"));
        run.askToQuit();
        EXPECT_TRUE(run.ended());
    }
    EXPECT_EQ(readFile(file + ".corrupt-1"), damaged);
    EXPECT_TRUE(fileRows(file).empty()); // a new, working file
    const auto lines = said(dir, file);
    ASSERT_EQ(lines.size(), 1u) << readFile(dir.path() + "/stderr");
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
        ProgramRun run(dir, "Android.putWebCookie('http://h.example.edu/', 'sid', 'kept');");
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
    ASSERT_FALSE(lines.empty()) << readFile(dir.path() + "/stderr");
    EXPECT_NE(lines[0].find("locked"), std::string::npos) << lines[0];
    for (const auto& line : lines)
        EXPECT_EQ(line.find("lost"), std::string::npos) << line;
}

} // namespace

int main(int argc, char** argv) {
    usePrivateDirectories();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
