// The keyring daemon killed while the built program runs, and started again:
// the page's saves and loads answer at once with a status meanwhile, the
// first ones after it is back work without a restart of the program, and
// the saved password is in no plain file. Runs on a keyring and a bus of
// its own, where nothing starts the daemon again by itself
// (private-keyring.sh --no-activation).

#include "PageProgram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/wait.h>

using namespace korvel;
using namespace korvel::test;
using namespace std::chrono_literals;

namespace {

// A round of the page: what the save answered ("ok" or its status) and
// how long it took, whether the load gave that password back, and how long
// that took.
struct Round {
    std::string saved;
    int saveMs = 0;
    std::string loaded;
    int loadMs = 0;
};

std::map<int, Round> roundsOf(const std::set<std::string>& reports) {
    std::map<int, Round> rounds;
    for (const auto& path : reports) {
        int n = 0, saveMs = 0, loadMs = 0;
        char saved[32] = {}, loaded[32] = {};
        if (std::sscanf(path.c_str(), "/round/%d/%31[^/]/%d/%31[^/]/%d", &n, saved, &saveMs, loaded,
                        &loadMs) == 5)
            rounds[n] = {saved, saveMs, loaded, loadMs};
    }
    return rounds;
}

bool fileHolds(const std::filesystem::path& file, const std::string& text) {
    return readFile(file.string()).find(text) != std::string::npos;
}

TEST(KeyringGone, CallsAnswerWhileItIsGoneAndWorkOnceItIsBack) {
    const std::string secret = "pw-" + std::to_string(g_random_int());
    TempDir dir;
    PageProgram program(dir,
                        "var n = 0;"
                        "function round() {"
                        "  var t = Date.now();"
                        "  var saved = Android.saveCred('alice', '" +
                            secret +
                            "-' + n);"
                            "  var saveMs = Date.now() - t; t = Date.now();"
                            "  var loaded = Android.loadCred();"
                            "  var loadMs = Date.now() - t;"
                            "  var status = saved === '' ? 'ok' : saved.replace(/[^-0-9]/g, '');"
                            "  var same = loaded && JSON.parse(loaded).p === '" +
                            secret +
                            "-' + n ? 'same' : 'other';"
                            "  report('/round/' + n + '/' + status + '/' + saveMs + '/' + same "
                            "+ '/' + loadMs);"
                            "  if (++n < 600) setTimeout(round, 100);"
                            "}"
                            "round();");
    const auto working = [](int after) {
        return [after](const std::set<std::string>& reports) {
            for (const auto& [n, round] : roundsOf(reports))
                if (n > after && round.saved == "ok" && round.loaded == "same")
                    return true;
            return false;
        };
    };
    ASSERT_TRUE(program.heardWhen(working(-1))) << program.stderrText();

    const pid_t daemon = keyringDaemon();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(kill(daemon, SIGKILL), 0);
    int killedAt = roundsOf(program.reports()).rbegin()->first;
    // The rounds under way may still have met the daemon: count from later.
    ASSERT_TRUE(program.heardWhen([&](const auto& reports) {
        return roundsOf(reports).rbegin()->first >= killedAt + 5;
    })) << program.stderrText();
    int longestMs = 0;
    for (const auto& [n, round] : roundsOf(program.reports())) {
        if (n <= killedAt + 1)
            continue;
        EXPECT_NE(round.saved, "ok") << "round " << n;
        EXPECT_EQ(round.loaded, "other") << "round " << n;
        longestMs = std::max({longestMs, round.saveMs, round.loadMs});
    }
    std::printf("with the keyring gone: saves answered %s, longest call %d ms\n",
                roundsOf(program.reports()).rbegin()->second.saved.c_str(), longestMs);
    EXPECT_LT(longestMs, 30'000); // the shell's bound

    // Back, as the session starts it.
    const int backAt = roundsOf(program.reports()).rbegin()->first;
    const int status = std::system(
        "echo -n korvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null");
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(program.heardWhen(working(backAt), 60s))
        << "no save and load worked once the keyring was back\n"
        << program.stderrText();
    program.askToQuit();
    EXPECT_TRUE(program.ended());

    // The password went to the keyring only.
    std::vector<std::filesystem::path> places = {dir.path() + "/data", dir.path() + "/cache",
                                                 dir.path() + "/config"};
    for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME"})
        if (const char* place = g_getenv(variable))
            places.emplace_back(place);
    int files = 0;
    for (const auto& place : places) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(place, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file(error)) {
                ++files;
                EXPECT_FALSE(fileHolds(it->path(), secret)) << it->path();
            }
    }
    std::printf("looked for the password in %d files\n", files);
    EXPECT_GT(files, 0);
}

} // namespace
