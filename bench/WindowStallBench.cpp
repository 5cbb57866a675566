// Prints the main thread's longest stall, and how long the page waited for
// its answer, for the calls that used to freeze the window: a keyring that
// stopped answering, the storage report over a very deep folder chain and
// over a million files, and an in-app page with a huge title. Each runs
// against the real main page host in a window.

#include "BenchHost.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "app/WebViewController.h"
#include "bridge/Bridge.h"
#include "cookies/NativeCookieStore.h"
#include "net/Net.h"
#include "platform/AppDirs.h"

#include <adwaita.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace korvel;
using namespace korvel::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPage = "<!doctype html><meta charset=utf-8><p>stalls";

using Host = bench::BenchHost;

// Runs `script` in the page and prints the figures.
void figure(const char* what, WebKitWebView* view, const std::string& script) {
    StallMeter meter;
    const auto start = Clock::now();
    const auto answer = evalJson(view, script);
    const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%-52s longest stall %8.1f ms, answered after %9.1f ms (%zu bytes)\n", what,
                meter.longestMs(), ms, answer.size());
}

void makeChain(const std::string& top, int depth) {
    int dir = open(top.c_str(), O_DIRECTORY | O_RDONLY);
    for (int i = 0; i < depth && dir >= 0; ++i) {
        mkdirat(dir, "d", 0700);
        const int next = openat(dir, "d", O_DIRECTORY | O_RDONLY | O_NOFOLLOW);
        close(dir);
        dir = next;
    }
    if (dir >= 0)
        close(dir);
}

void makeFiles(const std::string& top, int count) {
    for (int group = 0; group * 1000 < count; ++group) {
        const auto dir = top + "/g" + std::to_string(group);
        mkdir(dir.c_str(), 0700);
        for (int i = 0; i < 1000 && group * 1000 + i < count; ++i) {
            const int fd = open((dir + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
            if (fd >= 0)
                close(fd);
        }
    }
}

// rm walks a tree of any depth without holding a handle per level.
void removeTree(const std::string& path) {
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    usePrivateDirectories();
    gtk_init();
    adw_init();
    const bool million = argc > 1 && std::string(argv[1]) == "--million";
    TempDir pages;
    pages.write("web/index.html", kPage);
    NetConfig config;
    config.baseUrl = "http://127.0.0.1:1";
    auto net = std::make_shared<Net>(std::move(config));
    const auto web = pages.path() + "/web";
    const auto data = AppDirs::data();
    std::filesystem::create_directories(data);
    const auto cookieFile = data + "/cookies.sqlite";
    NativeCookieStore::initShared(cookieFile);

    {
        Host host(net, web);
        figure("openWeb with a 10 MiB title", host.host->webView(),
               "Android.openWeb('http://127.0.0.1:1/', 'T'.repeat(10 * 1024 * 1024))");
        runFor(std::chrono::milliseconds(1500));
    }
    {
        // Another connection holds the file's write lock, as another
        // process's exclusive transaction would.
        Host host(net, web);
        sqlite3* other = nullptr;
        sqlite3_open(cookieFile.c_str(), &other);
        const bool locked = sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == 0;
        // A cookie of 30 days: one the file keeps.
        figure(locked ? "putWebCookie, cookies.sqlite locked by another writer"
                      : "putWebCookie (the file could not be locked)",
               host.host->webView(), "Android.putWebCookie('https://a.example/', 'n', 'v')");
        figure("putWebCookie again, still locked", host.host->webView(),
               "Android.putWebCookie('https://a.example/', 'm', 'w')");
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    if (const pid_t daemon = keyringDaemon()) {
        Host host(net, web);
        host.host->bridge().useKeyringWait(std::chrono::seconds(5));
        kill(daemon, SIGSTOP);
        figure("saveCred, keyring stopped (5 s bound)", host.host->webView(),
               "Android.saveCred('a', 'b')");
        figure("saveCred again, keyring still stopped", host.host->webView(),
               "Android.saveCred('a', 'b')");
        kill(daemon, SIGCONT);
    } else {
        std::printf("no keyring on the session bus: keyring figures left out\n");
    }
    {
        const auto chain = data + "/chain";
        std::filesystem::create_directories(chain);
        makeChain(chain, 10'000);
        Host host(net, web);
        figure("storageInfo, first, over a 10,000-deep chain", host.host->webView(),
               "Android.storageInfo()");
        figure("storageInfo, again", host.host->webView(), "Android.storageInfo()");
        removeTree(chain);
    }
    if (million) {
        const auto many = data + "/many";
        std::filesystem::create_directories(many);
        makeFiles(many, 1'000'000);
        Host host(net, web);
        figure("storageInfo, first, over 1,000,000 files", host.host->webView(),
               "Android.storageInfo()");
        figure("storageInfo, again", host.host->webView(), "Android.storageInfo()");
        removeTree(many);
    } else {
        std::printf("storageInfo over 1,000,000 files: run with --million\n");
    }
    return 0;
}
