// A keyring daemon that stops answering (SIGSTOP) under the real main page
// host: the page waits in its call as ever, the window does not; after one
// call has run out of time the next ones answer at once; once the daemon
// goes on (SIGCONT) the keyring works again. Runs on a keyring, a D-Bus
// session and a display of its own (private-keyring.sh).

#include "HostWindow.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "ViewRelease.h"
#include "app/WebViewController.h"
#include "bridge/Bridge.h"
#include "credentials/Keyring.h"
#include "net/Net.h"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>

using namespace korvel;
using namespace korvel::test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Resumes the daemon whatever happens to the test.
struct Stopped {
    Stopped() = default;
    explicit Stopped(pid_t daemon) { stop(daemon); }
    ~Stopped() { resume(); }
    void stop(pid_t daemon) {
        if (daemon > 0 && kill(daemon, SIGSTOP) == 0)
            pid = daemon;
    }
    void resume() {
        if (pid)
            kill(pid, SIGCONT);
        pid = 0;
    }
    pid_t pid = 0;
};

constexpr const char* kPage = "<!doctype html><meta charset=utf-8><p>credentials";
constexpr const char* kLocked = R"("fail: 存不进钥匙串（-25293）")";

// The main page host over the test page in `dir`, with a relay that goes
// nowhere.
std::shared_ptr<WebViewController> hostFor(TempDir& dir) {
    dir.write("web/index.html", kPage);
    NetConfig config;
    config.baseUrl = "http://127.0.0.1:1";
    WebViewController::Options options;
    options.pageCandidates = {dir.path() + "/web"};
    return WebViewController::create(std::make_shared<Net>(std::move(config)), std::move(options));
}

TEST(KeyringHang, TheWindowGoesOnAndLaterCallsAnswerAtOnceUntilTheKeyringIsBack) {
    const ViewsReleased released; // first, so it checks after the rest has gone
    const pid_t daemon = keyringDaemon();
    ASSERT_GT(daemon, 0);
    TempDir dir;
    auto host = hostFor(dir);
    constexpr auto kBound = std::chrono::seconds(4);
    host->bridge().useKeyringWait(kBound);
    GtkWindow* window = showInWindow(*host, 390, 700);
    ASSERT_TRUE(window);
    const auto eval = [&](const std::string& script) { return evalJson(host->webView(), script); };

    EXPECT_EQ(eval("Android.saveCred('alice', 'first')"), R"("")");
    {
        Stopped stopped(daemon);
        // The page waits in its call; the window does not.
        StallMeter meter;
        eval("setTimeout(function () { window.saved = Android.saveCred('bob', 'second'); }, 0); 0");
        const auto started = Clock::now();
        runFor(milliseconds(1000));
        EXPECT_GT(meter.turns(), 50) << "the main loop stood still while the keyring hung";
        ASSERT_TRUE(
            runUntil([&] { return eval("window.saved") == kLocked; }, std::chrono::seconds(20)));
        const auto firstMs =
            std::chrono::duration_cast<milliseconds>(Clock::now() - started).count();
        std::printf("a call into the stopped keyring: answered after %lld ms, longest main-thread "
                    "stall %.1f ms\n",
                    static_cast<long long>(firstMs), meter.longestMs());

        // The next calls need not wait the whole bound again.
        const auto again = Clock::now();
        EXPECT_EQ(eval("Android.loadCred()"), R"("")");
        EXPECT_EQ(eval("Android.saveCred('carol', 'third')"), kLocked);
        const auto againMs = std::chrono::duration_cast<milliseconds>(Clock::now() - again).count();
        std::printf("two more calls while it stays stopped: %lld ms\n",
                    static_cast<long long>(againMs));
        EXPECT_LT(againMs, std::chrono::duration_cast<milliseconds>(kBound).count());
    }
    // Going on again: the keyring answers once the shell has heard it.
    EXPECT_TRUE(runUntil([&] { return eval("Android.saveCred('dave', 'fourth')") == R"("")"; },
                         std::chrono::seconds(20)));
    EXPECT_EQ(eval("JSON.parse(Android.loadCred()).u"), R"("dave")");

    closeWindow(host, window);
}

// A clear that ran out of time (and was undone), or that met the hung
// keyring at once, must not tell a logout that the password is gone.
TEST(KeyringHang, AClearThatDidNotHappenAnswersAFailure) {
    const ViewsReleased released; // first, so it checks after the rest has gone
    const pid_t daemon = keyringDaemon();
    ASSERT_GT(daemon, 0);
    TempDir dir;
    auto host = hostFor(dir);
    host->bridge().useKeyringWait(std::chrono::seconds(3));
    GtkWindow* window = showInWindow(*host, 390, 700);
    ASSERT_TRUE(window);
    const auto eval = [&](const std::string& script) { return evalJson(host->webView(), script); };
    constexpr const char* kNotCleared = R"("fail: 钥匙串里删不掉（-25293）")";

    EXPECT_EQ(eval("Android.saveCred('alice', 'pw')"), R"("")");
    EXPECT_EQ(eval("Android.cxSave('cookies')"), R"("")");
    {
        // Stopped as the delete is sent: it runs out of time and is undone.
        Stopped stopped;
        Keyring::beforeChangeForTesting([&] {
            Keyring::beforeChangeForTesting({}); // the undoing must get through
            stopped.stop(daemon);
        });
        EXPECT_EQ(eval("Android.clearCred()"), kNotCleared);
        Keyring::beforeChangeForTesting({});
        ASSERT_NE(stopped.pid, 0) << "the daemon was never stopped";
        // Now answered at once, for every slot.
        EXPECT_EQ(eval("Android.clearCred()"), kNotCleared);
        EXPECT_EQ(eval("Android.cxClear()"), kNotCleared);
    }
    // Going on again: both are still there, and clear for real.
    EXPECT_TRUE(runUntil([&] { return eval("Android.credState()") == R"("ok")"; },
                         std::chrono::seconds(20)));
    EXPECT_EQ(eval("JSON.parse(Android.loadCred()).p"), R"("pw")");
    EXPECT_EQ(eval("Android.cxLoad()"), R"("cookies")");
    EXPECT_EQ(eval("Android.clearCred()"), R"("")");
    EXPECT_EQ(eval("Android.cxClear()"), R"("")");
    // Nothing there any more: still no complaint.
    EXPECT_EQ(eval("Android.clearCred()"), R"("")");
    EXPECT_EQ(eval("Android.credState()"), R"("none")");

    closeWindow(host, window);
}

TEST(KeyringHang, TheProgramQuitsAtOnceWhileACallWaits) {
    const pid_t daemon = keyringDaemon();
    ASSERT_GT(daemon, 0);
    // The page says it is about to call, then calls into the stopped keyring.
    bool asking = false;
    LocalServer server([&asking](SoupServerMessage* msg, const char*) {
        asking = true;
        soup_server_message_set_status(msg, 204, nullptr);
    });
    TempDir dir;
    dir.write("web/index.html", "<!doctype html><script>window.__nativeDone = function () {"
                                "  setTimeout(function () { Android.saveCred('eve', 'x'); }, 0); };"
                                "Android.req(1, 'GET', '" +
                                    server.url("/asking") + "', '', '');</script>");
    Stopped stopped(daemon);
    const std::string web = dir.path() + "/web";
    const char* argv[] = {KORVEL_BINARY, "--web", web.c_str(), nullptr};
    GPid pid = 0;
    GErrorPtr error;
    ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                              nullptr, nullptr, &pid, GErrorOut(error)));
    ASSERT_TRUE(runUntil([&] { return asking; }, std::chrono::seconds(30)));
    runFor(milliseconds(1000)); // the call is on its way into the keyring
    const auto sent = Clock::now();
    kill(pid, SIGTERM);
    int status = -1;
    const bool ended =
        runUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30));
    const auto tookMs = std::chrono::duration_cast<milliseconds>(Clock::now() - sent).count();
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    g_spawn_close_pid(pid);
    std::printf("SIGTERM while a call waits for the stopped keyring: ended after %lld ms\n",
                static_cast<long long>(tookMs));
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    // Well before the page's call would have run out of time (30 s).
    EXPECT_LT(tookMs, 10'000);
}

} // namespace
