// The storage report on real directories: the walk, the report's members,
// and its reuse: answered at once and walked again after a minute.

#include "TestSupport.h"
#include "platform/Post.h"
#include "storage/DirectorySize.h"
#include "storage/LocalStore.h"
#include "storage/StorageCache.h"
#include "storage/StorageReport.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace korvel;
using namespace korvel::test;
namespace fs = std::filesystem;

namespace {

int64_t ownSize(const fs::path& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// What the walk should find, counted another way: the standard library's
// iterator, which does not follow links either.
int64_t expectedBelow(const fs::path& top) {
    int64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(top))
        total += ownSize(entry.path());
    return total;
}

TEST(DirectorySizeTest, CountsEverythingBelowTheTopOnceAndFollowsNoLink) {
    TempDir outside;
    outside.write("big.bin", std::string(100000, 'x'));
    TempDir dir;
    const fs::path top = dir.path();
    dir.write("a.txt", "0123456789");
    dir.write("sub/b.bin", std::string(1000, 'b'));
    dir.write("sub/deeper/c", "");
    fs::create_symlink("a.txt", top / "to-file");
    fs::create_symlink(".", top / "sub" / "loop");
    fs::create_symlink(top, top / "sub" / "deeper" / "up");
    fs::create_symlink(outside.path(), top / "elsewhere");
    fs::create_symlink("missing", top / "dangling");

    const int64_t expected = 10 + 1000 + ownSize(top / "sub") + ownSize(top / "sub" / "deeper") +
                             ownSize(top / "to-file") + ownSize(top / "sub" / "loop") +
                             ownSize(top / "sub" / "deeper" / "up") + ownSize(top / "elsewhere") +
                             ownSize(top / "dangling");
    EXPECT_EQ(DirectorySize::of(top), expected);
    EXPECT_EQ(DirectorySize::of(top), expectedBelow(top));

    // A file is its own size; a link at the top is the user's choice of
    // place and is followed; nothing there is 0.
    EXPECT_EQ(DirectorySize::of(top / "a.txt"), 10);
    EXPECT_EQ(DirectorySize::of(top / "elsewhere"), 100000);
    EXPECT_EQ(DirectorySize::of(top / "dangling"), 0);
    EXPECT_EQ(DirectorySize::of(top / "nothing"), 0);
    EXPECT_EQ(DirectorySize::of(""), 0);
    EXPECT_EQ(DirectorySize::fileSize(top / "to-file"), ownSize(top / "to-file"));
    EXPECT_EQ(DirectorySize::fileSize(top / "nothing"), 0);
}

TEST(DirectorySizeTest, CountsAFileWithSeveralNamesOncePerFigure) {
    TempDir dir;
    const fs::path top = dir.path();
    dir.write("blobs/one", std::string(7000, 'b'));
    dir.write("other/two", std::string(300, 't'));
    fs::create_hard_link(top / "blobs" / "one", top / "records-one");
    fs::create_hard_link(top / "blobs" / "one", top / "other" / "one-again");
    fs::create_hard_link(top / "other" / "two", top / "other" / "two-again");
    const int64_t dirs = ownSize(top / "blobs") + ownSize(top / "other");
    EXPECT_EQ(DirectorySize::of(top), dirs + 7000 + 300);
    EXPECT_EQ(DirectorySize::of(top / "other"), 7000 + 300);

    // Walks that share what they saw make one figure: what the first
    // counted, the second leaves out, as `du -sb` over both.
    DirectorySize::Seen seen;
    EXPECT_EQ(DirectorySize::of(top / "blobs", seen), 7000);
    EXPECT_EQ(DirectorySize::of(top / "other", seen), 300);
    EXPECT_EQ(DirectorySize::of(top / "records-one", seen), 0);
}

// Far deeper than the walk keeps open, and than any path the system takes.
constexpr int kDeep = 3000;
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Calls `visit(fd, level)` in each directory of the chain of `depth`
// directories named "d" below `top`, top (level 0) first, making the chain
// when `make`.
void alongChain(const std::string& top, int depth, bool make,
                const std::function<void(int fd, int level)>& visit) {
    int fd = open(top.c_str(), kDirectoryFlags);
    for (int level = 0; fd >= 0; ++level) {
        visit(fd, level);
        if (level == depth)
            break;
        if (make)
            mkdirat(fd, "d", 0700);
        const int next = openat(fd, "d", kDirectoryFlags);
        close(fd);
        fd = next;
    }
    if (fd >= 0)
        close(fd);
}

// The sizes of `names` wherever they are along the chain, as lstat sees them.
int64_t chainSize(const std::string& top, int depth, const std::vector<std::string>& names) {
    int64_t total = 0;
    alongChain(top, depth, false, [&](int fd, int) {
        for (const auto& name : names) {
            struct stat st;
            if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                total += st.st_size;
        }
    });
    return total;
}

void writeAt(int fd, const char* name, size_t size) {
    const int file = openat(fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, std::string(size, 'z').data(), size), static_cast<ssize_t>(size));
    close(file);
}

// rm copes with any depth; the standard library's removal does not.
void removeTree(const std::string& path) {
    const char* argv[] = {"rm", "-rf", path.c_str(), nullptr};
    int status = 0;
    EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                             nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
                g_spawn_check_wait_status(status, nullptr));
}

int openDescriptors() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(DirectorySizeTest, CountsADeepChainExactlyWithFewDescriptorsOpen) {
    TempDir dir;
    const auto top = dir.path() + "/chain";
    fs::create_directory(top);
    // Links back up at several depths, most past the levels kept open.
    alongChain(top, kDeep, true, [](int fd, int level) {
        if (level % 500 == 0)
            symlinkat("..", fd, "up");
        if (level == kDeep)
            writeAt(fd, "bottom.bin", 4321);
    });
    const int64_t expected = chainSize(top, kDeep, {"d", "up", "bottom.bin"});
    ASSERT_GT(expected, 4321);

    const int before = openDescriptors();
    int deepest = 0, openAtBottom = 0;
    EXPECT_EQ(DirectorySize::of(top,
                                [&](size_t depth) {
                                    deepest = std::max(deepest, static_cast<int>(depth));
                                    if (depth == kDeep)
                                        openAtBottom = openDescriptors();
                                }),
              expected);
    EXPECT_EQ(deepest, kDeep);
    EXPECT_LT(openAtBottom - before, 100);
    EXPECT_EQ(openDescriptors(), before);
    removeTree(top);
}

// Whether a subdirectory other than "d" comes after it in the listing of `fd`.
bool anotherFollowsTheChain(int fd) {
    DIR* listing = fdopendir(openat(fd, ".", kDirectoryFlags));
    bool chainSeen = false, followed = false;
    while (const dirent* entry = listing ? readdir(listing) : nullptr) {
        const std::string_view name = entry->d_name;
        followed |= chainSeen && name.starts_with("s");
        chainSeen |= name == "d";
    }
    if (listing)
        closedir(listing);
    return followed;
}

TEST(DirectorySizeTest, StopsWhereAChainWasMovedAwayBelowIt) {
    TempDir dir;
    const auto top = dir.path() + "/chain";
    const auto outside = dir.path() + "/outside";
    fs::create_directory(top);
    alongChain(top, kDeep, true, [](int, int) {});
    // Folders beside the chain at kMovedFrom, till one comes after it in the
    // listing, whatever the file system's order: the walk has that one left
    // to do when it comes back up. `outside`, where the chain below is moved
    // to, has big files in folders of the same names, which a walk that went
    // back up through ".." without a check would find there.
    constexpr int kMovedFrom = kDeep / 3;
    constexpr size_t kSmall = 10;
    std::vector<std::string> names = {"d"};
    alongChain(top, kMovedFrom, false, [&](int fd, int level) {
        for (int i = 0; level == kMovedFrom && i < 64 && !anotherFollowsTheChain(fd); ++i) {
            names.push_back("s" + std::to_string(i));
            mkdirat(fd, names.back().c_str(), 0700);
            const int sibling = openat(fd, names.back().c_str(), kDirectoryFlags);
            writeAt(sibling, "small", kSmall);
            close(sibling);
            dir.write("outside/" + names.back() + "/big", std::string(100000, 'B'));
        }
    });
    const int64_t small = static_cast<int64_t>((names.size() - 1) * kSmall);
    const int64_t expected = chainSize(top, kDeep, names) + small;

    // What the walk had left to do above the moved chain is left out, and
    // nothing of outside's own is counted.
    bool moved = false;
    const int64_t size = DirectorySize::of(top, [&](size_t depth) {
        if (depth != 2 * kMovedFrom || moved)
            return;
        alongChain(top, kMovedFrom, false, [&](int fd, int level) {
            if (level == kMovedFrom)
                moved = renameat(fd, "d", AT_FDCWD, (outside + "/moved").c_str()) == 0;
        });
    });
    EXPECT_TRUE(moved);
    EXPECT_LE(size, expected);
    EXPECT_GE(size, expected - small);
    removeTree(top);
    removeTree(outside);
}

TEST(DirectorySizeTest, SurvivesATreeChangingWhileItWalks) {
    TempDir dir;
    for (int i = 0; i < 20; ++i)
        dir.write("stable/f" + std::to_string(i), std::string(100, 's'));
    const int64_t stable = DirectorySize::of(dir.path());
    std::atomic<bool> stop = false;
    // Whole subtrees appear and vanish, and files turn into links and back.
    std::thread churn([&] {
        for (int round = 0; round < 100000 && !stop; ++round) {
            const auto sub = dir.path() + "/churn" + std::to_string(round % 3);
            std::error_code ignored;
            fs::create_directories(sub + "/a/b", ignored);
            std::ofstream(sub + "/a/b/x") << "x";
            fs::remove_all(sub, ignored);
            fs::create_symlink("/", sub, ignored);
            fs::remove(sub, ignored);
        }
    });
    for (int i = 0; i < 200; ++i) {
        const int64_t size = DirectorySize::of(dir.path());
        EXPECT_GE(size, stable);
        EXPECT_LT(size, stable + 3 * 10000); // never the whole file system behind a link
    }
    stop = true;
    churn.join();
}

TEST(StorageReportTest, WritesTheSixMembers) {
    StorageReport report;
    report.bundle = 100;
    report.caches = 50;
    report.webview = 30;
    report.data = 500;
    report.free = 1'000'000'000'000;
    EXPECT_EQ(nlohmann::json::parse(report.json()),
              nlohmann::json::parse(R"({"apk":100,"cache":20,"webview":30,"data":500,
                                         "total":600,"free":1000000000000})"));
    // The web engine's part larger than the whole (a link, a race): never below 0.
    report.webview = 80;
    EXPECT_EQ(nlohmann::json::parse(report.json())["cache"], 0);
}

TEST(StorageCacheTest, ReusesAReportForAMinuteAndNeverKeepsAnEmptyOne) {
    auto now = StorageCache::Clock::time_point(std::chrono::hours(100));
    StorageCache cache([&] { return now; });
    int computed = 0;
    std::string next = "{}";
    const auto compute = [&] {
        ++computed;
        return next;
    };
    // "{}" is answered but not kept: the next question computes again.
    EXPECT_EQ(cache.answer(compute), "{}");
    next = R"({"n":1})";
    EXPECT_EQ(cache.answer(compute), R"({"n":1})");
    EXPECT_EQ(computed, 2);

    next = R"({"n":2})";
    now += std::chrono::seconds(59);
    EXPECT_EQ(cache.answer(compute), R"({"n":1})");
    EXPECT_EQ(computed, 2);
    now += std::chrono::seconds(1);
    EXPECT_EQ(cache.answer(compute), R"({"n":2})");
    EXPECT_EQ(computed, 3);

    // A report kept from elsewhere (the warm-up) is fresh from its own time.
    now += std::chrono::seconds(30);
    cache.store(R"({"n":3})");
    cache.store("{}");
    now += std::chrono::seconds(59);
    EXPECT_EQ(cache.answer(compute), R"({"n":3})");
    EXPECT_EQ(computed, 3);
}

// Replies as they come, kept past the calls that asked.
struct Replies {
    std::shared_ptr<std::vector<std::string>> got = std::make_shared<std::vector<std::string>>();

    StorageCache::Reply reply() const {
        return [got = got](std::string report) { got->push_back(std::move(report)); };
    }
    size_t size() const { return got->size(); }
    std::string last() const { return got->empty() ? "" : got->back(); }
};

// Walks that count how many ran, each giving the report it is made with.
struct Walks {
    std::shared_ptr<std::atomic<int>> ran = std::make_shared<std::atomic<int>>(0);

    StorageCache::Compute giving(std::string report) const {
        return [ran = ran, report] {
            ++*ran;
            return report;
        };
    }
    int count() const { return *ran; }
};

TEST(StorageCacheTest, AnswersTheLastReportAtOnceAndWalksAgainAfterAMinute) {
    using namespace std::chrono_literals;
    auto now = StorageCache::Clock::time_point(100h);
    StorageCache cache([&] { return now; });
    Replies replies;
    Walks walks;
    const std::string first = R"({"n":1})", second = R"({"n":2})";

    // No report yet: every caller waits for the one walk; "{}" is answered
    // but not kept, so the next callers wait for a walk again.
    for (const auto& made : {std::string("{}"), first}) {
        const size_t before = replies.size();
        const int walked = walks.count();
        cache.request(walks.giving(made), replies.reply());
        cache.request(walks.giving("not walked"), replies.reply());
        EXPECT_EQ(replies.size(), before);
        ASSERT_TRUE(runUntil([&] { return replies.size() == before + 2; }));
        EXPECT_EQ(walks.count(), walked + 1);
        EXPECT_EQ(std::vector(replies.got->begin() + before, replies.got->end()),
                  std::vector<std::string>(2, made));
    }

    // Within the minute, answered before request returns, and no walk.
    now += 59s;
    cache.request(walks.giving("not walked"), replies.reply());
    EXPECT_EQ(replies.size(), 5u);
    EXPECT_EQ(replies.last(), first);
    // After it, still answered at once, and one walk in the background
    // however many ask meanwhile.
    now += 1s;
    for (size_t i = 0; i < 3; ++i) {
        cache.request(walks.giving(second), replies.reply());
        EXPECT_EQ(replies.size(), 6u + i);
        EXPECT_EQ(replies.last(), first);
    }
    // Then the new report, fresh from when it was made.
    ASSERT_TRUE(runUntil([&] {
        cache.request(walks.giving("not walked"), replies.reply());
        return replies.last() == second;
    }));
    EXPECT_EQ(walks.count(), 3);
}

TEST(StorageCacheTest, AfterTheDiskChangedTheNextReportIsANewOne) {
    StorageCache cache;
    Replies replies;
    Walks walks;
    cache.request(walks.giving(R"({"n":1})"), replies.reply());
    ASSERT_TRUE(runUntil([&] { return replies.size() == 1; }));

    // Within the minute, but the kept report is gone: the caller waits for
    // a walk, and so does the synchronous answer.
    cache.forget();
    cache.request(walks.giving(R"({"n":2})"), replies.reply());
    EXPECT_EQ(replies.size(), 1u);
    ASSERT_TRUE(runUntil([&] { return replies.size() == 2; }));
    EXPECT_EQ(replies.last(), R"({"n":2})");
    cache.forget();
    EXPECT_EQ(cache.answer([] { return std::string(R"({"n":3})"); }), R"({"n":3})");

    // A walk under way when the disk changes saw it as it was: its callers,
    // and those who ask meanwhile, get the walk made after.
    cache.forget();
    std::promise<void> release;
    auto released = release.get_future().share();
    auto runs = std::make_shared<std::atomic<int>>(0);
    cache.request(
        [released, runs] {
            // The first walk waits until the disk has changed under it.
            if (++*runs == 1)
                released.wait_for(std::chrono::seconds(10));
            return R"({"run":)" + std::to_string(runs->load()) + "}";
        },
        replies.reply());
    ASSERT_TRUE(runUntil([&] { return runs->load() == 1; }));
    cache.forget();
    cache.request(walks.giving("not walked"), replies.reply());
    release.set_value();
    ASSERT_TRUE(runUntil([&] { return replies.size() == 4; }));
    EXPECT_EQ(std::vector(replies.got->begin() + 2, replies.got->end()),
              std::vector<std::string>(2, R"({"run":2})"));
    EXPECT_EQ(walks.count(), 2); // the later caller started no walk of its own
}

TEST(StorageCacheTest, AWalkThatOutlivesItsCacheAnswersNobody) {
    Replies replies;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> walkHolds = held;
    auto cache = std::make_unique<StorageCache>();
    cache->request([held = std::move(held)] { return std::string(R"({"n":1})"); }, replies.reply());
    cache.reset();
    EXPECT_EQ(replies.got.use_count(), 1); // the waiting reply went with the cache

    // Once the walk has let go of what it held, its answer is on its way;
    // one turn of the main loop after it, nobody was answered.
    ASSERT_TRUE(runUntil([&] { return walkHolds.expired(); }));
    bool turned = false;
    postToMain([&] { turned = true; });
    ASSERT_TRUE(runUntil([&] { return turned; }));
    EXPECT_EQ(replies.size(), 0u);
}

TEST(LocalStoreTest, ReportsTheBundleDataCachesAndWebCachesApart) {
    TempDir root;
    const fs::path base = root.path();
    root.write("bundle/web/index.html", std::string(2000, 'h'));
    root.write("data/cookies.sqlite", std::string(3000, 'c'));
    root.write("cache/thumbs/t.png", std::string(400, 'p'));
    root.write("cache/WebKit/CacheStorage/blob", std::string(5000, 'w'));
    LocalStore::Places places{base / "bundle", base / "data", base / "cache", base};

    auto report = nlohmann::json::parse(LocalStore::info(places));
    const int64_t webview = expectedBelow(base / "cache" / "WebKit");
    const int64_t caches = expectedBelow(base / "cache");
    EXPECT_EQ(report["apk"], expectedBelow(base / "bundle"));
    EXPECT_EQ(report["webview"], webview);
    EXPECT_EQ(report["cache"], caches - webview);
    EXPECT_EQ(report["data"], expectedBelow(base / "data") + caches);
    EXPECT_EQ(report["total"], report["apk"].get<int64_t>() + report["data"].get<int64_t>());
    EXPECT_GE(report["data"].get<int64_t>(),
              report["cache"].get<int64_t>() + report["webview"].get<int64_t>());
    EXPECT_GT(report["free"].get<int64_t>(), 0);
    EXPECT_EQ(report.size(), 6u);

    // The web engine's bodies have a second name in its records, and a
    // file of the data directory one in the caches: each counts once in
    // every figure that holds it.
    const int64_t before = report["webview"].get<int64_t>();
    const int64_t dataBefore = report["data"].get<int64_t>();
    fs::create_hard_link(base / "cache/WebKit/CacheStorage/blob",
                         base / "cache/WebKit/CacheStorage/record");
    fs::create_hard_link(base / "data/cookies.sqlite", base / "cache/thumbs/cookies-copy");
    report = nlohmann::json::parse(LocalStore::info(places));
    EXPECT_EQ(report["webview"], before);
    EXPECT_EQ(report["cache"], caches - webview + 3000);
    EXPECT_EQ(report["data"], dataBefore);
    fs::remove(base / "cache/WebKit/CacheStorage/record");
    fs::remove(base / "cache/thumbs/cookies-copy");

    // No web engine's directory: all of the caches are "cache".
    fs::remove_all(base / "cache" / "WebKit");
    report = nlohmann::json::parse(LocalStore::info(places));
    EXPECT_EQ(report["webview"], 0);
    EXPECT_EQ(report["cache"], expectedBelow(base / "cache"));

    // No cache directory and no home to ask: zeros, and still a report.
    places.cache = (base / "no-cache").string();
    places.home.clear();
    report = nlohmann::json::parse(LocalStore::info(places));
    EXPECT_EQ(report["cache"], 0);
    EXPECT_EQ(report["webview"], 0);
    EXPECT_EQ(report["free"], 0);
    EXPECT_EQ(report["data"], expectedBelow(base / "data"));
}

} // namespace
