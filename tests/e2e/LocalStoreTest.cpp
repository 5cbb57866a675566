// The storage report and cache clearing through the real host: the report
// made ahead in the background, and the web views' caches emptied while
// their cookies and the page's local storage stay.

#include "storage/LocalStore.h"
#include "HostWindow.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "ViewRelease.h"
#include "app/WebViewController.h"
#include "bridge/Bridge.h"
#include "bridge/ServiceCommands.h"
#include "net/Net.h"
#include "platform/AppDirs.h"
#include "shellkit/WebSession.h"
#include "webpage/WebPageViewController.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace korvel;
using namespace korvel::test;
using json = nlohmann::json;

namespace {

class LocalStoreTest : public ::testing::Test {
  protected:
    ViewsReleased released_; // first, so it checks after the rest has gone
    void SetUp() override {
        NetConfig config;
        config.baseUrl = "http://127.0.0.1:9";
        net_ = std::make_shared<Net>(std::move(config));
        bundle_.write("web/index.html", "<!doctype html><meta charset=utf-8><p>storage");
        bundle_.write("web/app.js", std::string(70000, 'j'));
        WebViewController::Options options;
        options.bundleDir = bundle_.path();
        options.pageCandidates = {bundle_.path() + "/web"};
        options.openExternally = [](const std::string&) {};
        host_ = WebViewController::create(net_, std::move(options));
        ASSERT_TRUE(window_ = showInWindow(*host_));
    }

    void TearDown() override { closeWindow(host_, window_); }

    std::string eval(const std::string& script) { return evalJson(host_->webView(), script); }

    json storageInfo() {
        return json::parse(json::parse(eval("Android.storageInfo()")).get<std::string>());
    }

    // How many sites hold data of `types` in the web views' session.
    static int sitesWith(WebKitWebsiteDataTypes types) {
        auto* manager = webkit_network_session_get_website_data_manager(WebSession::shared());
        struct Fetch {
            bool done = false;
            int count = 0;
        } fetch;
        webkit_website_data_manager_fetch(
            manager, types, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* f = static_cast<Fetch*>(data);
                GList* list = webkit_website_data_manager_fetch_finish(
                    WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                f->count = static_cast<int>(g_list_length(list));
                g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                f->done = true;
            },
            &fetch);
        runUntil([&] { return fetch.done; });
        return fetch.done ? fetch.count : -1;
    }

    // A host of its own, whose first report is walked when the page asks.
    void newHost() {
        closeWindow(host_, window_);
        WebViewController::Options options;
        options.bundleDir = bundle_.path();
        options.pageCandidates = {bundle_.path() + "/web"};
        options.openExternally = [](const std::string&) {};
        host_ = WebViewController::create(net_, std::move(options));
        window_ = showInWindow(*host_);
    }

    TempDir bundle_;
    std::shared_ptr<Net> net_;
    std::shared_ptr<WebViewController> host_;
    GtkWindow* window_ = nullptr;
};

TEST_F(LocalStoreTest, TheReportIsMadeAheadAndReusedForAMinute) {
    // The warm-up runs three seconds after the host attached the bridge.
    runFor(std::chrono::milliseconds(ServiceCommands::kWarmUpDelayMs + 1500));
    const auto grown = AppDirs::data() + "/grown.bin";
    std::ofstream(grown, std::ios::binary) << std::string(1 << 20, 'g');

    // The page is answered from the warmed report, made before the file.
    const auto first = storageInfo();
    const auto now = json::parse(LocalStore::info(LocalStore::Places::ofApp(bundle_.path())));
    EXPECT_EQ(first.size(), 6u);
    EXPECT_GE(first["apk"].get<int64_t>(), 70000);
    EXPECT_EQ(first["apk"], now["apk"]);
    EXPECT_LE(first["data"].get<int64_t>() + (1 << 20), now["data"].get<int64_t>());
    EXPECT_EQ(first["total"].get<int64_t>(),
              first["apk"].get<int64_t>() + first["data"].get<int64_t>());

    // Within the minute, the same text, whatever changed meanwhile.
    std::remove(grown.c_str());
    EXPECT_EQ(storageInfo(), first);
}

TEST_F(LocalStoreTest, AVeryDeepTreeIsWalkedWhileTheWindowGoesOn) {
    // Asked before the warm-up: the page waits for the walk, the window not.
    // Deeper than a path may be long: made one level at a time.
    const auto chain = AppDirs::data() + "/chain";
    g_mkdir_with_parents(chain.c_str(), 0700);
    int dir = open(chain.c_str(), O_DIRECTORY | O_RDONLY);
    for (int i = 0; i < 3000 && dir >= 0; ++i) {
        mkdirat(dir, "d", 0700);
        const int next = openat(dir, "d", O_DIRECTORY | O_RDONLY | O_NOFOLLOW);
        close(dir);
        dir = next;
    }
    ASSERT_GE(dir, 0);
    const int leaf = openat(dir, "leaf.bin", O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(leaf, 0);
    const std::string bytes(4096, 'x');
    ASSERT_EQ(write(leaf, bytes.data(), bytes.size()), 4096);
    close(leaf);
    close(dir);
    // A host of its own, asked before its warm-up walks.
    closeWindow(host_, window_);
    WebViewController::Options options;
    options.bundleDir = bundle_.path();
    options.pageCandidates = {bundle_.path() + "/web"};
    host_ = WebViewController::create(net_, std::move(options));
    ASSERT_TRUE(window_ = showInWindow(*host_));

    json report;
    double longest = 0;
    int turns = 0;
    {
        StallMeter meter;
        report = storageInfo();
        longest = meter.longestMs();
        turns = meter.turns();
    }
    std::printf("storageInfo over a 3,000-deep chain: longest main-thread stall %.1f ms, %d turns "
                "of the main loop meanwhile\n",
                longest, turns);
    const auto now = json::parse(LocalStore::info(LocalStore::Places::ofApp(bundle_.path())));
    EXPECT_EQ(report["apk"], now["apk"]);
    // Every level counts its own size, and the leaf its bytes.
    EXPECT_GE(report["data"].get<int64_t>(), 3000 * 4096 + 4096);
    // Answered from the report at once now.
    EXPECT_EQ(storageInfo(), report);
    std::string remove = "rm -rf '" + chain + "'";
    EXPECT_EQ(std::system(remove.c_str()), 0);
}

TEST_F(LocalStoreTest, ClearingTheWebCacheKeepsCookiesAndLocalStorage) {
    int assets = 0;
    LocalServer server([&](SoupServerMessage* msg, const char* path) {
        std::string body = "<!doctype html><meta charset=utf-8><p>site";
        auto* headers = soup_server_message_get_response_headers(msg);
        if (g_str_equal(path, "/asset")) {
            ++assets;
            soup_message_headers_append(headers, "Cache-Control", "max-age=3600");
            body = std::string(20000, 'c');
        }
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, body.data(),
                                         body.size());
    });
    // A site in the in-app page, which shares the web views' session.
    ASSERT_EQ(eval("Android.openWeb('" + server.url("/site") + "', 'site')"), R"("")");
    ASSERT_TRUE(runUntil([&] { return host_->presentedPage() != nullptr; }));
    auto* site = host_->presentedPage()->webView();
    const auto loaded = [&] {
        return evalJson(site, "location.pathname + ' ' + document.readyState") ==
               R"("/site complete")";
    };
    ASSERT_TRUE(runUntil(loaded));
    const auto fetchAsset = "const a = await fetch('/asset'); return (await a.text()).length;";
    ASSERT_EQ(callAsyncJson(site, fetchAsset), "20000");
    ASSERT_EQ(callAsyncJson(site, fetchAsset), "20000");
    EXPECT_EQ(assets, 1); // the second came from the cache
    EXPECT_TRUE(runUntil([] { return sitesWith(WEBKIT_WEBSITE_DATA_DISK_CACHE) > 0; }));
    evalJson(site,
             "localStorage.setItem('kept', 'yes'); document.cookie = 'session=kept; max-age=3600'");
    EXPECT_TRUE(runUntil([] { return sitesWith(WEBKIT_WEBSITE_DATA_LOCAL_STORAGE) > 0; }));
    EXPECT_EQ(sitesWith(WEBKIT_WEBSITE_DATA_COOKIES), 1);

    // The answer comes at once; the removal finishes later.
    EXPECT_EQ(eval("Android.clearWebCache()"), R"("")");
    EXPECT_TRUE(runUntil([] { return sitesWith(WEBKIT_WEBSITE_DATA_DISK_CACHE) == 0; }));
    EXPECT_EQ(sitesWith(WEBKIT_WEBSITE_DATA_COOKIES), 1);
    EXPECT_GT(sitesWith(WEBKIT_WEBSITE_DATA_LOCAL_STORAGE), 0);

    // After a reload the site still has both, and fetches the asset anew.
    evalJson(site, "window.beforeReload = true");
    webkit_web_view_reload(site);
    ASSERT_TRUE(
        runUntil([&] { return evalJson(site, "window.beforeReload === undefined") == "true"; }));
    ASSERT_TRUE(runUntil(loaded));
    EXPECT_EQ(evalJson(site, "localStorage.getItem('kept')"), R"("yes")");
    EXPECT_EQ(evalJson(site, "document.cookie"), R"("session=kept")");
    ASSERT_EQ(callAsyncJson(site, fetchAsset), "20000");
    EXPECT_EQ(assets, 2);

    // The callback form tells when the removal is over.
    bool done = false;
    LocalStore::clearWebCache([&done] { done = true; });
    EXPECT_TRUE(runUntil([&] { return done; }));
}

TEST_F(LocalStoreTest, AReportAfterAClearIsMadeAfterIt) {
    constexpr int64_t kBody = 2 << 20;
    LocalServer server([&](SoupServerMessage* msg, const char* path) {
        std::string body = "<!doctype html><meta charset=utf-8><p>site";
        if (g_str_equal(path, "/big")) {
            soup_message_headers_append(soup_server_message_get_response_headers(msg),
                                        "Cache-Control", "max-age=3600");
            body = std::string(kBody, 'b');
        }
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, body.data(),
                                         body.size());
    });
    const auto places = LocalStore::Places::ofApp(bundle_.path());
    const auto webCacheNow = [&] {
        return json::parse(LocalStore::info(places))["webview"].get<int64_t>();
    };
    // A site's large body in the web views' cache, on the disk.
    auto site = WebPageViewController::create(server.url("/site"), "site", {});
    watchView(site->webView(), "the site's page");
    ASSERT_TRUE(runUntil([&] {
        return evalJson(site->webView(), "location.pathname + ' ' + document.readyState") ==
               R"("/site complete")";
    }));
    ASSERT_EQ(callAsyncJson(site->webView(),
                            "const a = await fetch('/big'); return (await a.text()).length;"),
              std::to_string(kBody));
    ASSERT_TRUE(runUntil([&] { return webCacheNow() >= kBody; }));
    site.reset();

    // The page's report holds it; once the clear has finished, the next
    // report is what the disk holds after it.
    newHost();
    ASSERT_TRUE(window_);
    const int64_t before = storageInfo()["webview"].get<int64_t>();
    EXPECT_GE(before, kBody);
    EXPECT_EQ(eval("Android.clearWebCache()"), R"("")");
    ASSERT_TRUE(runUntil([&] { return webCacheNow() < kBody; }));
    int64_t after = before;
    EXPECT_TRUE(
        runUntil([&] { return (after = storageInfo()["webview"].get<int64_t>()) < kBody; }));
    std::printf("web cache reported before a clear: %lld bytes, after it: %lld\n",
                static_cast<long long>(before), static_cast<long long>(after));
}

} // namespace
