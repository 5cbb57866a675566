// Prints how long the in-app page takes from being opened to its page's
// first script with 0, 1,000 and 10,000 cookies in the native store, beside
// a bare web view of the same session in the same program loading the same
// address. Rounds interleave the two. "First" opens come with an empty web
// views' store and nothing copied yet (a new profile; compared with a bare
// view right after the same clearing), "restart" ones with the store filled
// by earlier opens but nothing copied in this run (a new process), "later"
// ones after an earlier open in the same run.

#include "BenchHost.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "app/WebViewController.h"
#include "cookies/CookieJar.h"
#include "cookies/NativeCookieStore.h"
#include "cookies/WebCookieCopy.h"
#include "net/Net.h"
#include "platform/AppDirs.h"
#include "shellkit/WebSession.h"
#include "webpage/WebPageViewController.h"

#include <adwaita.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace korvel;
using namespace korvel::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 5;
constexpr int kDomains = 1'000;
constexpr int kOwnHost = 20;
constexpr const char* kPage =
    "<!doctype html><meta charset=utf-8><title>t</title><script>document.title='ran'</script>";

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct TitleWatch {
    static void changed(GObject* view, GParamSpec*, gpointer data) {
        const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
        if (title && g_str_equal(title, "ran"))
            *static_cast<bool*>(data) = true;
    }
};

// Waits for the page's script; gives the time from `start`, or -1.
double waitForScript(WebKitWebView* view, Clock::time_point start, double& stall) {
    const char* now = webkit_web_view_get_title(view);
    bool ran = now && g_str_equal(now, "ran");
    const gulong id =
        g_signal_connect(view, "notify::title", G_CALLBACK(TitleWatch::changed), &ran);
    StallMeter meter;
    const bool ok = runUntil([&] { return ran; }, std::chrono::seconds(60));
    const double ms = since(start);
    stall = meter.longestMs();
    g_signal_handler_disconnect(view, id);
    return ok ? ms : -1;
}

double openBare(const std::string& url, double& stall) {
    auto* window = GTK_WINDOW(gtk_window_new());
    const auto start = Clock::now();
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", WebSession::shared(), nullptr));
    gtk_window_set_child(window, GTK_WIDGET(view));
    gtk_window_present(window);
    webkit_web_view_load_uri(view, url.c_str());
    const double ms = waitForScript(view, start, stall);
    gtk_window_destroy(window);
    runFor(std::chrono::milliseconds(100));
    return ms;
}

using Host = bench::BenchHost;

// The page asks for the in-app page as the bundled page would.
double openPage(Host& host, const std::string& url, double& stall) {
    const auto start = Clock::now();
    evalJson(host.host->webView(), "Android.openWeb('" + url + "', '')");
    auto* page = host.host->presentedPage();
    if (!page)
        return -1;
    const double ms = waitForScript(page->webView(), start, stall);
    runUntil([&] { return !webkit_web_view_is_loading(page->webView()); });
    host.host->dismissPage();
    runUntil([&] { return !host.host->presentedPage(); });
    runFor(std::chrono::milliseconds(100));
    return ms;
}

void clearWebCookies() {
    bool done = false;
    auto* manager = webkit_network_session_get_website_data_manager(WebSession::shared());
    webkit_website_data_manager_clear(
        manager, WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                     nullptr);
            *static_cast<bool*>(data) = true;
        },
        &done);
    runUntil([&] { return done; }, std::chrono::seconds(60));
}

// Waits for the background copy; gives how long it took. Then lets the
// web cookie snapshot's one listing of the store after a copy pass.
double settle() {
    const auto start = Clock::now();
    runUntil([] { return WebCookieCopy::shared().idle(); }, std::chrono::seconds(600));
    const double ms = since(start);
    runFor(std::chrono::milliseconds(1500));
    return ms;
}

// As a new run of the program: nothing copied yet, and what the web views'
// store holds learnt at start-up.
void restart() {
    WebCookieCopy::shared().forget();
    WebCookieCopy::shared().prepare();
    runUntil([] { return WebCookieCopy::shared().idle(); }, std::chrono::seconds(60));
}

void fill(const CookieJar& jar, int count, const std::string& url) {
    jar.clearAll();
    for (int i = 0; i < count; ++i) {
        // A few on the page's own host, the rest over many others.
        const auto host =
            i < kOwnHost ? url : "https://h" + std::to_string(i % kDomains) + ".example.edu/";
        jar.putWebCookie(host, "c" + std::to_string(i), "v" + std::to_string(i));
    }
}

struct Figures {
    std::vector<double> times;
    std::vector<double> stalls;
    void add(double ms, double stall) {
        times.push_back(ms);
        stalls.push_back(stall);
    }
    double min() const { return *std::min_element(times.begin(), times.end()); }
    double median() const {
        auto sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double longestStall() const { return *std::max_element(stalls.begin(), stalls.end()); }
};

} // namespace

int main() {
    usePrivateDirectories();
    gtk_init();
    adw_init();
    std::filesystem::create_directories(AppDirs::data());
    auto& store = NativeCookieStore::initShared(AppDirs::data() + "/cookies.sqlite");
    const CookieJar jar(store.jar());
    LocalServer server([](SoupServerMessage* msg, const char*) {
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, kPage,
                                         std::char_traits<char>::length(kPage));
    });
    const auto url = server.url("/");
    TempDir pages;
    pages.write("web/index.html", "<!doctype html><meta charset=utf-8><p>main");
    NetConfig config;
    config.baseUrl = "http://127.0.0.1:1";
    Host host(std::make_shared<Net>(std::move(config)), pages.path() + "/web");
    double stall = 0;
    // Warm up: the network process, the web process's first start.
    openBare(url, stall);
    openPage(host, url, stall);

    std::printf("openWeb to the page's first script, %d rounds, min / median ms "
                "(longest main-thread stall)\n",
                kRounds);
    for (const int count : {0, 1'000, 10'000}) {
        fill(jar, count, url);
        std::map<std::string, Figures> figures;
        double background = 0;
        std::size_t copiedFirst = 0, copiedRestart = 0, copiedLater = 0;
        for (int round = 0; round < kRounds; ++round) {
            clearWebCookies();
            figures["bare, store just cleared"].add(openBare(url, stall), stall);
            clearWebCookies();
            restart();
            auto before = WebCookieCopy::shared().copies();
            figures["first"].add(openPage(host, url, stall), stall);
            background = std::max(background, settle());
            copiedFirst = WebCookieCopy::shared().copies() - before;

            figures["bare"].add(openBare(url, stall), stall);
            before = WebCookieCopy::shared().copies();
            figures["later"].add(openPage(host, url, stall), stall);
            settle();
            copiedLater = WebCookieCopy::shared().copies() - before;

            figures["bare"].add(openBare(url, stall), stall);
            restart();
            before = WebCookieCopy::shared().copies();
            figures["restart"].add(openPage(host, url, stall), stall);
            settle();
            copiedRestart = WebCookieCopy::shared().copies() - before;
        }
        for (const char* kind : {"bare", "bare, store just cleared"})
            std::printf("%6d cookies  %-26s %7.1f / %7.1f          (stall %5.1f)\n", count, kind,
                        figures[kind].min(), figures[kind].median(), figures[kind].longestStall());
        for (const char* kind : {"first", "restart", "later"}) {
            const auto& f = figures[kind];
            // A first open is compared with a bare view after the same clearing.
            const double bare =
                figures[std::string(kind) == "first" ? "bare, store just cleared" : "bare"]
                    .median();
            const auto copied = std::string(kind) == "first"     ? copiedFirst
                                : std::string(kind) == "restart" ? copiedRestart
                                                                 : copiedLater;
            std::printf("%6d cookies  openWeb, %-17s %7.1f / %7.1f  x%.2f  (stall %5.1f) "
                        "%zu copied\n",
                        count, kind, f.min(), f.median(), f.median() / bare, f.longestStall(),
                        copied);
        }
        std::printf("%6d cookies  background copy after a first open: done %.0f ms later\n", count,
                    background);
    }
    return 0;
}
