// An account saved by the page in one run of the shell is there for the
// page in the next: the built program, run twice, with the test session's
// gnome-keyring. Each page reports its answers to a loopback server.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/wait.h>

using namespace korvel;
using namespace korvel::test;

namespace {

using Report = std::map<std::string, std::string>;

// The test process plays the server: the page's fetch arrives at receive(), which fills report_,
// and that ends the wait in runPage(). The directory and server last for the whole test, so both
// runs use the same ones.
class CredentialPageTest : public ::testing::Test {
  protected:
    CredentialPageTest() : server_([this](SoupServerMessage* msg, const char*) { receive(msg); }) {}

    // Runs the shell on a page whose script is `body`; the script calls
    // report({...}) once. Gives what it reported.
    Report runPage(const std::string& body) {
        // Without this the second run would see the first run's answer and stop waiting at once.
        report_.reset();
        // The server is another origin to the page, so no-cors lets the request go out without its
        // answer being readable. URLSearchParams writes form encoding, which receive() decodes.
        dir_.write("web/index.html", "<!doctype html><meta charset=utf-8><script>\n"
                                     "function report(o) { fetch('" +
                                         server_.url("/report") +
                                         "?' + new URLSearchParams(o), {mode: 'no-cors'}); }\n" +
                                         body + "\n</script>");
        const std::string web = dir_.path() + "/web";
        const char* argv[] = {KORVEL_BINARY, "--web", web.c_str(), nullptr};
        GPid pid = 0;
        GErrorPtr error;
        // The child must stay unreaped for waitpid() below to get its exit status. With no
        // environment given it inherits this process's.
        EXPECT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                                  G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                  GErrorOut(error)));
        if (!pid)
            return {};
        // Not fatal, so that a page that never reports still has its shell ended and reaped below.
        EXPECT_TRUE(runUntil([&] { return report_.has_value(); }, std::chrono::seconds(60)));
        kill(pid, SIGTERM);
        int status = -1;
        // Polls without blocking for up to 30 seconds. A shell that ignores SIGTERM is killed, and
        // its status then fails the clean-exit check.
        if (!runUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                      std::chrono::seconds(30))) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        g_spawn_close_pid(pid);
        return report_.value_or(Report());
    }

  private:
    void receive(SoupServerMessage* msg) {
        soup_server_message_set_status(msg, 204, nullptr);
        Report report;
        if (const char* query = g_uri_get_query(soup_server_message_get_uri(msg))) {
            // The form flag turns "+" back into a space, as in the password used below. The table
            // owns its strings, so they are copied before it is released.
            if (GHashTable* params =
                    g_uri_parse_params(query, -1, "&", G_URI_PARAMS_WWW_FORM, nullptr)) {
                GHashTableIter it;
                gpointer key, value;
                g_hash_table_iter_init(&it, params);
                while (g_hash_table_iter_next(&it, &key, &value))
                    report[static_cast<const char*>(key)] = static_cast<const char*>(value);
                g_hash_table_unref(params);
            }
        }
        // Set even when the query is missing or unreadable: an empty report still ends the wait,
        // and the comparison in the test then fails.
        report_ = std::move(report);
    }

    TempDir dir_;
    LocalServer server_;
    std::optional<Report> report_;
};

// The first run clears before it looks, so an item left from earlier cannot pass for the saved
// one. The second loads before it clears, and leaves no account behind.
TEST_F(CredentialPageTest, AnAccountSavedInOneRunLoadsInTheNext) {
    const Report saved = runPage(R"js(
        Android.clearCred();
        report({before: Android.credState(), save: Android.saveCred('alice', '密码 s3cret'),
                water: Android.saveWater('')});
    )js");
    EXPECT_EQ(saved, (Report{{"before", "none"}, {"save", ""}, {"water", "fail: 没有可存的内容"}}));

    const Report loaded = runPage(R"js(
        const r = {load: Android.loadCred(), state: Android.credState()};
        Android.clearCred();
        r.cleared = Android.credState();
        report(r);
    )js");
    EXPECT_EQ(loaded, (Report{{"load", R"({"u":"alice","p":"密码 s3cret"})"},
                              {"state", "ok"},
                              {"cleared", "none"}}));
}

} // namespace

int main(int argc, char** argv) {
    usePrivateDirectories();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
