// Prints what the page's cookie reads and clears cost with a full store:
// 10,000 cookies over 1,000 domains in the native jar and in the web
// cookie snapshot.

#include "TestSupport.h"
#include "cookies/CookieJar.h"
#include "cookies/WebCookieCache.h"
#include "credentials/CxCrypto.h"
#include "platform/NativeCookieStore.h"

#include <chrono>
#include <cstdio>
#include <functional>

using namespace korvel;
using namespace korvel::test;

namespace {

constexpr int kCookies = 10'000;
constexpr int kDomains = 1'000;

double microsecondsPerCall(int calls, const std::function<void(int)>& call) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        call(i);
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / calls;
}

std::string domain(int i) {
    return "h" + std::to_string(i % kDomains) + ".example.edu";
}

} // namespace

int main() {
    TempDir dir;
    NativeCookieStore store(dir.path() + "/cookies.sqlite");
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
    return 0;
}
