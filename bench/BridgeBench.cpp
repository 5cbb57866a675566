// Prints what one bridge call and one relayed request cost in the real web
// engine, beside the engine's own nearest equivalents in the same run.

#include "PageScript.h"
#include "TestSupport.h"
#include "app/WebViewController.h"
#include "net/Net.h"

#include <adwaita.h>

#include <cstdio>

using namespace korvel;
using namespace korvel::test;

namespace {

constexpr const char* kPage = R"html(<!doctype html><meta charset="utf-8"><script>
  window.pending = {};
  window.__nativeDone = function (id, text) { var f = pending[id]; delete pending[id]; if (f) f(text); };
  window.relay = function (id, url) {
    return new Promise(function (resolve) { pending[id] = resolve; Android.req(id, 'GET', url); });
  };
</script>)html";

} // namespace

int main() {
    usePrivateDirectories();
    gtk_init();
    adw_init();

    LocalServer server([](SoupServerMessage* msg, const char*) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg),
                                     "Access-Control-Allow-Origin", "*");
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "pong", 4);
    });
    TempDir dir;
    dir.write("web/index.html", kPage);

    auto jar = GObjectPtr<SoupCookieJar>::adopt(soup_cookie_jar_new());
    NetConfig config;
    config.baseUrl = server.url("");
    config.cookieJar = jar.get();
    auto net = std::make_shared<Net>(std::move(config));

    WebViewController::Options options;
    options.pageCandidates = {dir.path() + "/web"};
    options.openExternally = [](const std::string&) {};
    auto host = WebViewController::create(net, std::move(options));
    auto* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_child(window, host->widget());
    gtk_window_present(window);
    bool settled = false;
    host->whenSettled([&] { settled = true; });
    if (!runUntil([&] { return settled; }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "page did not load\n");
        return 1;
    }

    const std::string sync = callAsyncJson(host->webView(), R"js(
        const n = 2000;
        let t = performance.now();
        for (let i = 0; i < n; i++) Android.dark();
        const bridge = (performance.now() - t) * 1000 / n;
        t = performance.now();
        for (let i = 0; i < n; i++) window.prompt('bare');
        const bare = (performance.now() - t) * 1000 / n;
        return [bridge, bare];
    )js",
                                           std::chrono::minutes(5));

    const std::string url = server.url("/ping");
    const std::string http = callAsyncJson(host->webView(), R"js(
        const n = 200, url = ')js" + url + R"js(';
        await relay(1, url); await fetch(url).then(r => r.text());   // warm both paths
        let t = performance.now();
        for (let i = 0; i < n; i++) await relay(100 + i, url);
        const relayed = (performance.now() - t) * 1000 / n;
        t = performance.now();
        for (let i = 0; i < n; i++) await fetch(url, {cache: 'no-store'}).then(r => r.text());
        const fetched = (performance.now() - t) * 1000 / n;
        return [relayed, fetched];
    )js",
                                           std::chrono::minutes(5));

    double bridge = 0, bare = 0, relayed = 0, fetched = 0;
    std::sscanf(sync.c_str(), "[%lf,%lf]", &bridge, &bare);
    std::sscanf(http.c_str(), "[%lf,%lf]", &relayed, &fetched);
    std::printf("synchronous bridge call  Android.dark()     %8.1f us/call (2000 calls)\n", bridge);
    std::printf("bare prompt answered null window.prompt()    %8.1f us/call (2000 calls)\n", bare);
    std::printf("relayed GET round trip   Android.req        %8.1f us/request (200, sequential)\n",
                relayed);
    std::printf("page's own fetch()       same URL           %8.1f us/request (200, sequential)\n",
                fetched);

    host.reset();
    gtk_window_destroy(window);
    runFor(std::chrono::milliseconds(100));
    return 0;
}
