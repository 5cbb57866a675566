// Prints what the page's cookie reads and clears cost with a full store:
// 10,000 cookies over 1,000 domains in the native jar and in the web
// cookie snapshot. For the walks over the native jar it also prints the
// longest call (the main thread's longest stall: the commands answer on
// it) and the longest time a thread standing in for the relay waited for
// the jar's lock meanwhile.

#include "TestSupport.h"
#include "cookies/CookieJar.h"
#include "cookies/CookieLimits.h"
#include "cookies/NativeCookieStore.h"
#include "cookies/WebCookieCache.h"
#include "credentials/CxCrypto.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace korvel;
using namespace korvel::test;

namespace {

constexpr int kCookies = 10'000;
constexpr int kDomains = 1'000;
// The store's caps would keep 180 of these cookies: the figures are of a
// store this large, the most a flood or a long life could cost without them.
constexpr CookieCaps kUncapped{SIZE_MAX, SIZE_MAX};

double microsecondsPerCall(int calls, const std::function<void(int)>& call) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        call(i);
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / calls;
}

// Calls `call` `calls` times while another thread takes the jar's lock
// every 0.2 ms as the relay does for its cookies, and prints the median and
// longest call and the other thread's longest wait.
// `prepare` runs before each call, untimed.
void walk(const char* what, int calls, const std::function<void(int)>& call,
          const std::function<void(int)>& prepare = {}) {
    std::atomic<bool> stop{false};
    std::atomic<long> longestWait{0};
    std::thread relay([&] {
        while (!stop) {
            const auto start = std::chrono::steady_clock::now();
            {
                const auto guard = NativeCookieStore::lock();
                const long waited = std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count();
                longestWait = std::max(longestWait.load(), waited);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<double> times;
    for (int i = 0; i < calls; ++i) {
        if (prepare)
            prepare(i);
        const auto start = std::chrono::steady_clock::now();
        call(i);
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    stop = true;
    relay.join();
    std::sort(times.begin(), times.end());
    std::printf("%-34s median %8.1f us, longest %8.1f us, relay's longest lock wait %6ld us "
                "(%d calls)\n",
                what, times[times.size() / 2], times.back(), longestWait.load(), calls);
}

std::string domain(int i) {
    return "h" + std::to_string(i % kDomains) + ".example.edu";
}

// A server's flood as the relay takes it: answers of 1,000 new cookies,
// each cookie added and the caps kept under the jar's lock; then a read of
// the flooded site and a start from the file it left.
void flood(const char* what, CookieCaps caps, int answers) {
    TempDir dir;
    const auto file = dir.path() + "/cookies.sqlite";
    const std::string url = "http://f.example.edu/";
    double last = 0, longest = 0;
    std::size_t held = 0;
    double read = 0;
    {
        NativeCookieStore store(file, {}, caps);
        const CookieJar jar(store.jar());
        GUriPtr uri(g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr));
        for (int answer = 0; answer < answers; ++answer) {
            const auto start = std::chrono::steady_clock::now();
            {
                const auto guard = NativeCookieStore::lock();
                for (int i = 0; i < 1000; ++i) {
                    const auto name = std::to_string(answer) + "_" + std::to_string(i);
                    soup_cookie_jar_add_cookie_full(
                        store.jar(), soup_cookie_new(name.c_str(), "v", "f.example.edu", "/", 3600),
                        uri.get(), nullptr);
                    CookieLimits::enforce(store.jar());
                }
            }
            last =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            longest = std::max(longest, last);
        }
        held = jar.size();
        const auto name = std::to_string(answers - 1) + "_999";
        read = microsecondsPerCall(20, [&](int) { jar.cookie(url, name); });
        store.flush(std::chrono::seconds(60));
    }
    std::printf("flood %-9s %2d answers of 1,000: %5zu cookies held, last answer %8.1f ms, longest "
                "%8.1f ms; cookie() %9.1f us\n",
                what, answers, held, last, longest, read);
    // The next start, without and with the caps.
    for (const auto next : {caps, CookieCaps{}}) {
        const auto start = std::chrono::steady_clock::now();
        const NativeCookieStore again(file, {}, next);
        const double restart =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("  next start%s: %7.1f ms, %5zu cookies read\n",
                    next.total == caps.total ? "" : " with the caps", restart,
                    CookieJar(again.jar()).size());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--flood") {
        flood("capped", {}, 40);
        flood("uncapped", kUncapped, 10);
        return 0;
    }
    TempDir dir;
    NativeCookieStore store(dir.path() + "/cookies.sqlite", {}, kUncapped);
    const CookieJar jar(store.jar());
    WebCookieCache::Cookies web;
    for (int i = 0; i < kCookies; ++i) {
        const auto name = "c" + std::to_string(i);
        jar.putCookie("", name, "v", domain(i), "");
        web.push_back({name, "v", "." + domain(i), "/", false, false});
    }
    WebCookieCache cache;
    cache.setStore([&web](WebCookieCache::Deliver deliver) {
        deliver(web);
        return true;
    });

    const double cookie = microsecondsPerCall(2'000, [&](int i) {
        jar.cookie("https://" + domain(i * 7) + "/", "c" + std::to_string(i * 7 % kCookies));
    });
    const double webCookie = microsecondsPerCall(2'000, [&](int i) {
        cache.value("https://" + domain(i * 7) + "/", "c" + std::to_string(i * 7 % kCookies));
    });
    const double clearCount =
        microsecondsPerCall(200, [&](int) { jar.clearCount("nothing.example.org"); });
    const double dump = microsecondsPerCall(50, [&](int) { CxCrypto::dumpCookies(jar); });

    std::printf("cookies: %d over %d domains, native jar and web snapshot\n", kCookies, kDomains);
    std::printf("cookie          native jar     %10.1f us/call (2000 calls)\n", cookie);
    std::printf("webCookie       web snapshot   %10.1f us/call (2000 calls)\n", webCookie);
    std::printf("clearCount      no match       %10.1f us/call (200 calls)\n", clearCount);
    std::printf("cxDumpCookies   whole jar      %10.1f us/call (50 calls)\n", dump);

    walk("clearCount, no match", 200, [&](int) { jar.clearCount("nothing.example.org"); });
    walk(
        "clearCount, 10 match", 200, [&](int i) { jar.clearCount("s." + domain(i)); },
        [&](int i) {
            for (int k = 0; k < 10; ++k)
                jar.putCookie("", "x" + std::to_string(k), "v", "s." + domain(i), "");
        });
    walk("clear(host), no match", 200, [&](int) { jar.clear("a.b.nothing.example.org"); });
    walk(
        "clear(host), 10 match", 200,
        [&](int i) { jar.clear("www.t" + std::to_string(i) + ".example.org"); },
        [&](int i) {
            for (int k = 0; k < 10; ++k)
                jar.putCookie("", "y" + std::to_string(k), "v",
                              "t" + std::to_string(i) + ".example.org", "");
        });
    walk("cxHasLogin, none", 200, [&](int) { CxCrypto::hasLogin(jar); });
    walk("cxDumpCookies, 10,000", 50, [&](int) { CxCrypto::dumpCookies(jar); });
    return 0;
}
