// The bundled console page in the real host: "Try every command" fills a
// table with what this shell answers, and the page's own calls appear in
// its live log, with what a slot saves shown as its length only.

#include "HostWindow.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "ViewRelease.h"
#include "app/WebViewController.h"
#include "app/WindowSnapshot.h"
#include "bridge/Bridge.h"
#include "net/Net.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace korvel;
using namespace korvel::test;
using json = nlohmann::json;

namespace {

TEST(ConsolePage, TriesEveryCommandAndLogsItsOwnCalls) {
    const ViewsReleased released; // first, so it checks after the rest has gone
    NetConfig config;
    config.baseUrl = "http://127.0.0.1:9";
    auto net = std::make_shared<Net>(std::move(config));
    WebViewController::Options options;
    options.pageCandidates = {KORVEL_CONSOLE_DIR};
    options.openExternally = [](const std::string&) {};
    auto host = WebViewController::create(net, std::move(options));
    GtkWindow* window = showInWindow(*host, 420, 900);
    ASSERT_TRUE(window);
    const auto eval = [&](const std::string& script) { return evalJson(host->webView(), script); };

    eval("document.getElementById('try-all').click(); 0");
    const auto methods = eval("Object.keys(Android).length");
    ASSERT_TRUE(runUntil([&] {
        return eval("document.querySelectorAll('#try-table tbody tr').length") == methods;
    }));
    const auto answers = json::parse(
        json::parse(
            eval("JSON.stringify(Object.fromEntries(Array.from(document.querySelectorAll("
                 "'#try-table tbody tr'), r => [r.dataset.method, r.cells[2].textContent])))"))
            .get<std::string>());
    EXPECT_EQ(answers["openApp"], R"("notinstalled")");
    EXPECT_EQ(answers["hasApp"], "false");
    EXPECT_EQ(answers["openWeb"], R"("fail: 不是 http/https")");
    EXPECT_EQ(answers["addCalendar"], R"("fail: 没有开始时间")");
    EXPECT_EQ(answers["clearCookies"], "skipped: clears every cookie");
    EXPECT_EQ(answers["saveCred"], "skipped: changes a stored account");
    // What may be a secret (a cipher text, a stored account, cookies) by length only.
    EXPECT_EQ(answers["cxAes"], "«24 chars»");
    const auto storageInfo = answers["storageInfo"].get<std::string>();
    EXPECT_TRUE(g_str_has_prefix(storageInfo.c_str(), "\"{")) << storageInfo;

    // The live log: every call above, newest first; a saved secret by length.
    eval("window.consoleAndroid.saveCred('alice', 'p4ssw0rd-secret'); 0");
    const auto calls = eval("document.getElementById('calls').textContent");
    EXPECT_NE(calls.find("openApp(\\\"com.example.app\\\") → \\\"notinstalled\\\""),
              std::string::npos)
        << calls.substr(0, 400);
    EXPECT_NE(calls.find("saveCred(«5 chars», «15 chars»)"), std::string::npos);
    EXPECT_EQ(calls.find("p4ssw0rd-secret"), std::string::npos);
    host->bridge().dispatch("clearCred", {});

    if (const char* dir = g_getenv("KORVEL_SCREENSHOT_DIR")) {
        eval("document.getElementById('try-table').scrollIntoView(); 0");
        runFor(std::chrono::milliseconds(500));
        bool done = false;
        WindowSnapshot::save(GTK_WIDGET(window), host->webView(),
                             std::string(dir) + "/console-commands.png",
                             [&done](const std::string&) { done = true; });
        runUntil([&] { return done; });
    }
    closeWindow(host, window);
}

} // namespace
