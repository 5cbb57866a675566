// Both cookie stores as the page sees them through the real host: the web
// views' store read through the snapshot, and the learning platform's
// cookies copied from it into the native store.

#include "HostWindow.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "ViewRelease.h"
#include "app/WebViewController.h"
#include "cookies/CookieJar.h"
#include "cookies/NativeCookieStore.h"
#include "net/Net.h"
#include "platform/AppDirs.h"
#include "platform/BuildSettings.h"
#include "shellkit/WebSession.h"

#include <adwaita.h>
#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;

namespace {

// Gives each test a real host showing a one-line page, whose Net shares its cookie jar with the
// native store. What a page call copies there can therefore be read back through jar().
class CookieStoresTest : public ::testing::Test {
  protected:
    ViewsReleased released_; // first, so it checks after the rest has gone
    void SetUp() override {
        // Comes before the Net is built, because the config needs the store's jar. The fixture
        // keeps only the address and does not own the store.
        store_ = &NativeCookieStore::initShared(AppDirs::data() + "/cookies.sqlite");
        NetConfig config;
        config.baseUrl = "http://127.0.0.1:9";
        config.cookieJar = store_->jar();
        net_ = std::make_shared<Net>(std::move(config));
        dir_.write("web/index.html", "<!doctype html><meta charset=utf-8><p>cookies");
        WebViewController::Options options;
        options.pageCandidates = {dir_.path() + "/web"};
        options.openExternally = [](const std::string&) {};
        host_ = WebViewController::create(net_, std::move(options));
        // A null window is a fatal failure here, so the test body is skipped, but TearDown still
        // runs.
        ASSERT_TRUE(window_ = showInWindow(*host_));
    }

    void TearDown() override { closeWindow(host_, window_); }

    // The answer is JSON text, so a string comes back with its quotes and a boolean as a bare
    // word.
    std::string eval(const std::string& script) { return evalJson(host_->webView(), script); }

    // Puts a cookie into the web views' store with the engine's own manager.
    void putWebCookie(const char* name, const char* value, const char* domain) {
        auto* manager = webkit_network_session_get_cookie_manager(WebSession::shared());
        // The last argument is a lifetime in seconds: one hour, so the cookie is not a session
        // one.
        SoupCookie* cookie = soup_cookie_new(name, value, domain, "/", 3600);
        bool done = false;
        // The callback has to be a plain C function pointer, so the lambda captures nothing and
        // reaches the flag through its data argument.
        webkit_cookie_manager_add_cookie(
            manager, cookie, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                        nullptr);
                *static_cast<bool*>(data) = true;
            },
            &done);
        soup_cookie_free(cookie);
        ASSERT_TRUE(runUntil([&] { return done; }));
    }

    CookieJar jar() const { return CookieJar(store_->jar()); }

    NativeCookieStore* store_ = nullptr;
    TempDir dir_;
    std::shared_ptr<Net> net_;
    std::shared_ptr<WebViewController> host_;
    GtkWindow* window_ = nullptr;
};

TEST_F(CookieStoresTest, ThePageReadsTheWebStoreOnceARefreshHasCompleted) {
    putWebCookie("wc", "from-web", "portal.example.edu");
    putWebCookie("wc2", "second", ".example.edu");
    const std::string read = "Android.webCookie('https://portal.example.edu/x', 'wc')";
    EXPECT_TRUE(runUntil([&] { return eval(read) == R"("from-web")"; }));
    // Both cookies match this host: one names it exactly, the other covers it as a parent domain.
    EXPECT_EQ(eval("Android.webCookieAll('https://portal.example.edu/')"),
              R"("wc=from-web; wc2=second")");
    // The name here is a fragment: 'wc' finds wc and wc2. The \n in the raw literal is JSON's
    // two-character escape.
    EXPECT_EQ(eval("Android.webCookieLike('https://portal.example.edu/', 'wc')"),
              R"("from-web\nsecond")");
    EXPECT_EQ(eval("Android.webCookie('https://other.example.org/', 'wc')"), R"("")");
}

TEST_F(CookieStoresTest, SyncCopiesThePlatformsCookiesAndPurgesStaleNativeCopies) {
    const std::string domain(settings::kLearningDomain);
    const std::string host = "mooc." + domain;
    ASSERT_EQ(jar().putCookie("", "UID", "stale", "." + domain, ""), "ok");
    // Same name on a foreign domain, to show that the purge does not go by name alone.
    ASSERT_EQ(jar().putCookie("", "UID", "unrelated", "other.org", ""), "ok");
    putWebCookie("UID", "fresh", ("." + domain).c_str());
    putWebCookie("elsewhere", "x", "example.org");

    // The first call may still read the snapshot from before the cookie.
    std::string copied;
    // The assignment keeps the last answer for the check below; "0" means nothing was copied yet.
    EXPECT_TRUE(runUntil([&] { return (copied = eval("Android.cxSyncWeb()")) != "0"; }));
    // Two web cookies were put, but only UID belongs to the platform's domain.
    EXPECT_EQ(copied, "1");
    EXPECT_EQ(jar().cookie("https://" + host + "/", "UID"), "fresh");
    EXPECT_EQ(jar().cookie("https://other.org/", "UID"), "unrelated");
    EXPECT_EQ(jar().cookie("https://example.org/", "elsewhere"), "");
    // Looks through the whole jar, since a lookup by address could return the fresh value while a
    // stale copy remained.
    for (const auto& c : jar().all())
        EXPECT_NE(c.value, "stale");
    EXPECT_EQ(eval("Android.cxHasLogin()"), "true");
    EXPECT_EQ(eval("typeof Android.cxDumpCookies()"), R"("string")");
}

} // namespace
