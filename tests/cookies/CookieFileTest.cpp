// The native store's file when it is damaged, read-only, locked by another
// program or full: the jar answers from memory, the file is never
// overwritten unread, and what could not be written lands once it can be.

#include "CookieFiles.h"
#include "TestSupport.h"
#include "cookies/CookieClearFile.h"
#include "cookies/CookieJar.h"
#include "cookies/NativeCookieStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvel;
using namespace korvel::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSite = "http://h.example.edu/";

// Waits short enough for tests; the lock wait long enough that a caller
// who waited for it would be seen to.
CookieFileTiming quick() {
    CookieFileTiming timing;
    timing.firstRetry = 20ms;
    timing.lastRetry = 100ms;
    timing.lockWait = 3s;
    timing.quitWait = 2s;
    return timing;
}

FileRow row(const char* name, const char* value) {
    return {name, "h.example.edu", "/", value};
}

// A file as the store leaves it, holding `cookies` for kSite.
void makeFile(const std::string& path,
              std::initializer_list<std::pair<const char*, const char*>> cookies) {
    const NativeCookieStore store(path);
    for (const auto& [name, value] : cookies)
        CookieJar(store.jar()).putWebCookie(kSite, name, value);
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// What the process says on stderr meanwhile; shown again at the end.
class StderrCapture {
  public:
    StderrCapture() {
        // Never blocks a writer: a full pipe drops the text instead.
        if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0)
            return;
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(pipe_[1], STDERR_FILENO);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        drain();
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(pipe_[0]);
        close(pipe_[1]);
        std::fputs(text_.c_str(), stderr);
    }

    // The lines said so far that name `about`.
    std::vector<std::string> lines(const std::string& about) {
        drain();
        std::vector<std::string> found;
        size_t start = 0;
        for (size_t end; (end = text_.find('\n', start)) != std::string::npos; start = end + 1)
            if (const auto line = text_.substr(start, end - start);
                line.find(about) != std::string::npos)
                found.push_back(line);
        return found;
    }

  private:
    void drain() {
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;)
            text_.append(buffer, static_cast<size_t>(n));
    }

    int pipe_[2] = {-1, -1};
    int saved_ = -1;
    std::string text_;
};

// The whole process as an ordinary user while this lives, so that file
// modes hold (root passes them all).
class AsOrdinaryUser {
  public:
    AsOrdinaryUser() : root_(geteuid() == 0) {
        if (root_) {
            EXPECT_TRUE(setegid(65534) == 0 && seteuid(65534) == 0);
        }
    }
    ~AsOrdinaryUser() {
        if (root_) {
            EXPECT_TRUE(seteuid(0) == 0 && setegid(0) == 0);
        }
    }

  private:
    bool root_;
};

std::string noise(size_t size) {
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(g_random_int_range(0, 256));
    return bytes;
}

TEST(CookieFile, ADamagedFileIsMovedAsideAndANewOneStarted) {
    TempDir made;
    const auto real = made.path() + "/cookies.sqlite";
    {
        const NativeCookieStore store(real);
        for (int i = 0; i < 300; ++i)
            CookieJar(store.jar()).putWebCookie(kSite, "n" + std::to_string(i), "v");
    }
    const auto whole = readFile(real);
    ASSERT_GT(whole.size(), 8192u);
    const auto random = noise(8192);
    const struct {
        const char* name;
        std::string content;
        bool earlierAside; // a cookies.sqlite.corrupt-1 is there already
    } cases[] = {
        {"random bytes", random, false},
        {"truncated", whole.substr(0, whole.size() / 2), false},
        {"cut inside its header", whole.substr(0, 50), false},
        {"not a database", "cookies\n", false},
        {"random bytes, an earlier one aside", random, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.write("cookies.sqlite", c.content);
        if (c.earlierAside)
            dir.write("cookies.sqlite.corrupt-1", "earlier");
        const auto aside = file + (c.earlierAside ? ".corrupt-2" : ".corrupt-1");
        StderrCapture err;
        {
            NativeCookieStore store(file, quick());
            const CookieJar jar(store.jar());
            EXPECT_TRUE(jar.all().empty());
            EXPECT_EQ(jar.putWebCookie(kSite, "new", "1"), "ok");
        }
        EXPECT_EQ(readFile(aside), c.content);
        if (c.earlierAside) {
            EXPECT_EQ(readFile(file + ".corrupt-1"), "earlier");
        }
        EXPECT_EQ(fileRows(file), std::set<FileRow>{row("new", "1")});
        const auto said = err.lines(file);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(has(said[0], aside)) << said[0];
    }
}

// A store's file holding kept=1 whose journal holds journalled=1, as a
// writer that died before the journal went into the file leaves it.
void makeFileWithJournal(const std::string& path) {
    TempDir made;
    const auto first = made.path() + "/cookies.sqlite";
    makeFile(first, {{"kept", "1"}});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(first.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA wal_autocheckpoint = 0; INSERT INTO moz_cookies (name, value, "
                           "host, path, expiry, lastAccessed, isSecure, isHttpOnly, sameSite) "
                           "SELECT 'journalled', '1', host, path, expiry, lastAccessed, isSecure, "
                           "isHttpOnly, sameSite "
                           "FROM moz_cookies",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Copied while the connection is open: its close would take the
    // journal into the file.
    for (const char* part : {"", "-wal"}) {
        const auto content = readFile(first + part);
        ASSERT_FALSE(content.empty());
        std::ofstream(path + part, std::ios::binary) << content;
    }
    sqlite3_close(db);
}

TEST(CookieFile, AFileThatCannotBeWrittenIsReadAndLeftAsItIs) {
    const struct {
        const char* name;
        mode_t folderMode;
        const char* content; // null: no file; "": a store's file with kept=1
        mode_t fileMode;
        bool journal = false; // with an unwritten journal holding journalled=1
    } cases[] = {
        {"read-only file", 0777, "", 0444},
        {"read-only file with an unwritten journal", 0777, "", 0444, true},
        {"read-only folder", 0555, "", 0666},
        {"read-only folder with an unwritten journal", 0555, "", 0666, true},
        {"read-only folder without a file", 0555, nullptr, 0},
        {"read-only folder with a damaged file", 0555, "not a database", 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        chmod(dir.path().c_str(), 0755);
        const auto folder = dir.path() + "/data";
        g_mkdir_with_parents(folder.c_str(), 0755);
        const auto file = folder + "/cookies.sqlite";
        const bool readable = c.content && !*c.content;
        if (c.journal)
            makeFileWithJournal(file);
        else if (readable)
            makeFile(file, {{"kept", "1"}});
        else if (c.content)
            dir.write("data/cookies.sqlite", c.content);
        if (c.content) {
            chmod(file.c_str(), c.fileMode);
            chmod((file + "-wal").c_str(), c.fileMode);
        }
        const auto before = readFile(file);
        chmod(folder.c_str(), c.folderMode);
        StderrCapture err;
        {
            const AsOrdinaryUser user;
            NativeCookieStore store(file, quick());
            const CookieJar jar(store.jar());
            EXPECT_EQ(jar.cookie(kSite, "kept"), readable ? "1" : "");
            EXPECT_EQ(jar.cookie(kSite, "journalled"), c.journal ? "1" : "");
            EXPECT_EQ(jar.putWebCookie(kSite, "new", "2"), "ok");
            EXPECT_EQ(jar.cookie(kSite, "new"), "2");
            EXPECT_FALSE(store.flush(5s));
            EXPECT_EQ(err.lines(file).size(), 1u); // said once
        }
        chmod(folder.c_str(), 0755);
        EXPECT_EQ(exists(file), c.content != nullptr);
        EXPECT_EQ(readFile(file), before);
        EXPECT_FALSE(exists(file + ".corrupt-1"));
        // Nothing made beside it either, unless a journal had to be read.
        EXPECT_EQ(exists(file + "-wal"), c.journal);
        if (!c.journal) {
            EXPECT_FALSE(exists(file + "-shm"));
        }
        // And at the quit, what was lost.
        const auto said = err.lines(file);
        ASSERT_EQ(said.size(), 2u);
        EXPECT_TRUE(has(said[1], "1 cookie changes are lost")) << said[1];
    }
}

TEST(CookieFile, AFileLockedAtStartIsReadOnceFreeAndTheJarsNewerStateWins) {
    TempDir dir;
    const auto file = dir.path() + "/cookies.sqlite";
    makeFile(file, {{"stored", "1"}, {"both", "old"}, {"dropped", "old"}});
    useRollbackJournal(file);
    LockHolder holder(file);
    ASSERT_TRUE(holder.locked());
    StderrCapture err;

    const auto begun = std::chrono::steady_clock::now();
    NativeCookieStore store(file, quick());
    const auto start = std::chrono::steady_clock::now() - begun;
    const CookieJar jar(store.jar());
    EXPECT_TRUE(jar.all().empty()); // not read yet
    EXPECT_EQ(jar.putWebCookie(kSite, "both", "new"), "ok");
    EXPECT_EQ(jar.putWebCookie(kSite, "fresh", "2"), "ok");
    EXPECT_EQ(jar.putWebCookie(kSite, "dropped", "new"), "ok");
    EXPECT_EQ(jar.removeIf([](const CookieView& c) { return c.name == "dropped"; }), 1);
    EXPECT_EQ(jar.cookie(kSite, "both"), "new");
    // The start never blocks for seconds on another program's lock.
    EXPECT_LT(start, 1500ms);
    EXPECT_TRUE(holder.locked());

    holder.release();
    EXPECT_TRUE(runUntil([&] { return jar.cookie(kSite, "stored") == "1"; }, 30s));
    EXPECT_EQ(jar.cookie(kSite, "both"), "new");
    EXPECT_EQ(jar.cookie(kSite, "dropped"), "");
    EXPECT_TRUE(store.flush(10s));
    EXPECT_EQ(fileRows(file),
              (std::set<FileRow>{row("stored", "1"), row("both", "new"), row("fresh", "2")}));
    const auto said = err.lines(file);
    ASSERT_GE(said.size(), 1u);
    EXPECT_TRUE(has(said[0], "locked")) << said[0];
}

TEST(CookieFile, AClearBeforeTheLockedFileIsReadKeepsItsRowsAway) {
    constexpr const char* kOther = "http://o.example.org/";
    const struct {
        const char* name;
        std::function<void(const CookieJar&)> clear;
        bool otherKept;
        bool overflow; // the queue of changes overflows before the lock goes
    } cases[] = {
        {"all", [](const CookieJar& jar) { EXPECT_TRUE(jar.clearAll()); }, false, false},
        {"host", [](const CookieJar& jar) { jar.clear("h.example.edu"); }, true, false},
        {"domain suffix", [](const CookieJar& jar) { jar.clearCount("example.edu"); }, true, false},
        {"host, the queue overflowed", [](const CookieJar& jar) { jar.clear("h.example.edu"); },
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.path() + "/cookies.sqlite";
        {
            const NativeCookieStore made(file);
            const CookieJar jar(made.jar());
            jar.putWebCookie(kSite, "old", "1");
            jar.putWebCookie(kSite, "reset", "old");
            jar.putWebCookie(kOther, "other", "1");
        }
        useRollbackJournal(file);
        LockHolder holder(file);
        ASSERT_TRUE(holder.locked());
        StderrCapture err;

        NativeCookieStore store(file, quick());
        const CookieJar jar(store.jar());
        EXPECT_EQ(jar.putWebCookie(kSite, "reset", "new"), "ok");
        c.clear(jar);
        EXPECT_EQ(jar.cookie(kSite, "reset"), "");
        EXPECT_EQ(jar.putWebCookie(kSite, "after", "1"), "ok"); // set after the clear: kept
        if (c.overflow)
            for (int i = 0; i < 20'001; ++i)
                jar.putWebCookie("http://h" + std::to_string(i) + ".example.net/", "many", "1");
        EXPECT_FALSE(store.flush(100ms)); // not read yet

        holder.release();
        EXPECT_TRUE(runUntil([&] { return store.flush(1s); }, 30s));
        EXPECT_EQ(jar.cookie(kSite, "old"), "");
        EXPECT_EQ(jar.cookie(kSite, "reset"), "");
        EXPECT_EQ(jar.cookie(kSite, "after"), "1");
        EXPECT_EQ(jar.cookie(kOther, "other"), c.otherKept ? "1" : "");
        std::set<FileRow> rows;
        for (const auto& r : fileRows(file))
            if (!std::get<1>(r).ends_with(".example.net"))
                rows.insert(r);
        std::set<FileRow> expected = {row("after", "1")};
        if (c.otherKept)
            expected.emplace("other", "o.example.org", "/", "1");
        EXPECT_EQ(rows, expected);
    }
}

TEST(CookieFile, AClearTheLockKeptOutOfTheFileOutlivesAQuitOrAKill) {
    const struct {
        const char* name;
        bool lockedAtStart; // against readers too, before the store starts
        bool killed;        // SIGKILL once the clear is answered, instead of a quit
    } cases[] = {
        {"locked while running, then a quit", false, false},
        {"locked at start, then a quit", true, false},
        {"locked while running, then a kill", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.path() + "/cookies.sqlite";
        makeFile(file, {{"SESSION", "logged-in"}});
        if (c.lockedAtStart)
            useRollbackJournal(file);
        std::optional<LockHolder> holder;
        if (c.lockedAtStart || c.killed) {
            holder.emplace(file);
            ASSERT_TRUE(holder->locked());
        }
        StderrCapture err;
        if (c.killed) {
            const char* argv[] = {COOKIE_STORE_EXIT, file.c_str(), "--clear-then-die", nullptr};
            int status = 0;
            ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT,
                                     nullptr, nullptr, nullptr, nullptr, &status, nullptr));
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            NativeCookieStore store(file, quick());
            if (!holder) {
                holder.emplace(file); // a WAL file: writers are kept out
                ASSERT_TRUE(holder->locked());
            }
            const CookieJar jar(store.jar());
            EXPECT_TRUE(jar.clearAll());
            EXPECT_EQ(jar.cookie(kSite, "SESSION"), "");
            EXPECT_FALSE(store.flush(100ms));
        } // the quit, the file still locked
        if (!c.killed) {
            const auto said = err.lines(file);
            ASSERT_FALSE(said.empty());
            EXPECT_TRUE(has(said.back(), "clears are kept in " + file + "-clears")) << said.back();
            EXPECT_FALSE(has(said.back(), "lost")) << said.back();
        }
        // Where the lock lets another reader look: the file holds it still.
        if (!c.lockedAtStart) {
            EXPECT_TRUE(fileRows(file).contains(row("SESSION", "logged-in")));
        }

        holder->release();
        NativeCookieStore next(file, quick());
        EXPECT_EQ(CookieJar(next.jar()).cookie(kSite, "SESSION"), "");
        EXPECT_TRUE(next.flush(10s));
        EXPECT_TRUE(fileRows(file).empty());
        // Once the file holds the clear, nothing else does.
        EXPECT_FALSE(exists(file + "-clears"));
    }
}

TEST(CookieClearFile, ReadsBackWhatItWroteAndStopsAtWhatItDidNot) {
    using Kind = CookieClear::Kind;
    const std::vector<CookieClear> clears = {
        {Kind::All, "", 1},
        {Kind::Host, "h.example.edu", 1'700'000'000'000'000},
        {Kind::DomainSuffix, std::string("a\n1 2\0b", 8), 3},
    };
    TempDir dir;
    const auto file = dir.path() + "/cookies.sqlite-clears";
    std::string error;
    ASSERT_TRUE(CookieClearFile::write(file, clears, error)) << error;
    const auto read = CookieClearFile::read(file);
    ASSERT_EQ(read.size(), clears.size());
    for (std::size_t i = 0; i < clears.size(); ++i) {
        EXPECT_TRUE(read[i].sameRule(clears[i])) << i;
        EXPECT_EQ(read[i].time, clears[i].time) << i;
    }
    const auto text = CookieClearFile::format(clears);
    const struct {
        const char* name;
        std::string text;
        std::size_t clears;
    } cases[] = {
        {"cut in the last line", text.substr(0, text.size() - 2), 2},
        {"a length past the end", text.substr(0, text.find("\nD ") + 1) + "D 3 99 ab\n", 2},
        {"an unknown kind", text.substr(0, text.find("\nD ") + 1) + "X 3 0 \n", 2},
        {"another file", "cookies\n", 0},
        {"nothing", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CookieClearFile::parse(c.text).size(), c.clears) << c.name;
    EXPECT_TRUE(CookieClearFile::read(dir.path() + "/none").empty());
}

TEST(CookieFile, WritesWhileAnotherProgramHoldsTheLockLandOnceItLetsGo) {
    TempDir dir;
    const auto file = dir.path() + "/cookies.sqlite";
    makeFile(file, {{"stored", "1"}});
    // Caps past the cookies put below: the queue overflows, not the jar.
    NativeCookieStore store(file, quick(), CookieCaps{30'000, 30'000});
    const CookieJar jar(store.jar());
    ASSERT_EQ(jar.cookie(kSite, "stored"), "1");
    // Another run on the same file puts a cookie this one never reads: the
    // whole store written below must not take it away.
    makeFile(file, {{"theirs", "2"}});
    LockHolder holder(file);
    ASSERT_TRUE(holder.locked());
    StderrCapture err;

    std::chrono::steady_clock::duration longest{};
    size_t queued = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(jar.putWebCookie(kSite, "sid", std::to_string(i)), "ok");
        longest = std::max(longest, std::chrono::steady_clock::now() - begun);
        queued = std::max(queued, store.pendingWrites());
    }
    EXPECT_EQ(jar.cookie(kSite, "sid"), "999"); // answered from memory
    EXPECT_LE(queued, 1u);                      // the latest state of the one cookie
    // So many cookies that the queue gives way to writing the jar whole.
    constexpr int kMany = 25'000;
    std::set<FileRow> all = {row("stored", "1"), row("theirs", "2"), row("sid", "999")};
    for (int i = 0; i < kMany; ++i) {
        const auto host = "h" + std::to_string(i) + ".example.edu";
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(jar.putWebCookie("http://" + host + "/", "many", "1"), "ok");
        longest = std::max(longest, std::chrono::steady_clock::now() - begun);
        queued = std::max(queued, store.pendingWrites());
        all.emplace("many", host, "/", "1");
    }
    EXPECT_LT(queued, static_cast<size_t>(kMany)); // bounded
    // No write waits for the lock, let alone for seconds.
    EXPECT_LT(longest, 1500ms);
    EXPECT_FALSE(store.flush(100ms));
    const std::set<FileRow> before = {row("stored", "1"), row("theirs", "2")};
    EXPECT_EQ(fileRows(file), before);
    // The writer's own wait for the lock ends, and the lock is said.
    EXPECT_TRUE(runUntil([&] { return !err.lines(file).empty(); }, 30s));
    EXPECT_EQ(fileRows(file), before);

    holder.release();
    EXPECT_TRUE(runUntil([&] { return fileRows(file) == all; }, 30s));
    const auto said = err.lines(file);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_TRUE(has(said[0], "locked")) << said[0];
    EXPECT_TRUE(has(said[1], "written again")) << said[1];
}

TEST(CookieFile, AFullDiskKeepsTheChangesUntilThereIsRoom) {
    TempDir dir;
    const auto file = dir.path() + "/cookies.sqlite";
    makeFile(file, {{"stored", "1"}});
    NativeCookieStore store(file, quick());
    const CookieJar jar(store.jar());
    ASSERT_EQ(jar.putWebCookie(kSite, "before", "1"), "ok");
    ASSERT_TRUE(store.flush(10s));
    StderrCapture err;

    // A file-size limit of one byte fails every write as a full disk does.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    EXPECT_EQ(jar.putWebCookie(kSite, "during", "2"), "ok");
    EXPECT_TRUE(runUntil([&] { return !err.lines(file).empty(); }, 30s));
    EXPECT_EQ(jar.cookie(kSite, "during"), "2");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    const std::set<FileRow> all = {row("stored", "1"), row("before", "1"), row("during", "2")};
    EXPECT_TRUE(runUntil([&] { return fileRows(file) == all; }, 30s));
    const auto said = err.lines(file);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_TRUE(has(said[0], "cannot be written")) << said[0];
    EXPECT_TRUE(has(said[1], "written again")) << said[1];
}

TEST(CookieFile, AProcessThatExitsWritesWhatIsPendingFirst) {
    TempDir dir;
    const auto file = dir.path() + "/cookies.sqlite";
    for (int i = 0; i < 3; ++i) {
        const auto value = std::to_string(i);
        const char* argv[] = {COOKIE_STORE_EXIT, file.c_str(), "sid", value.c_str(), nullptr};
        int status = -1;
        ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT,
                                 nullptr, nullptr, nullptr, nullptr, &status, nullptr));
        EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
        EXPECT_EQ(fileRows(file), std::set<FileRow>{row("sid", value.c_str())});
    }
}

} // namespace
