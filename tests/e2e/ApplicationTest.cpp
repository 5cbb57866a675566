// The application as a person runs it: one window, closed from its title
// bar, a second launch that joins the first, and the signals that end a
// desktop program.

#include "app/Application.h"
#include "TestSupport.h"
#include "platform/Signal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>

using namespace korvel;
using namespace korvel::test;

namespace {

// The application's one window, once it is on screen.
GtkWindow* shownWindow() {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        // Each item from the list model comes with a reference of its own, so it is adopted and
        // dropped again at the end of the pass. The pointer handed back is therefore borrowed and
        // good only while GTK keeps the window open.
        auto window = GObjectPtr<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
        if (GTK_IS_APPLICATION_WINDOW(window.get()) &&
            gtk_widget_get_mapped(GTK_WIDGET(window.get())))
            return window.get();
    }
    return nullptr;
}

// Counts unmapped windows too, unlike shownWindow(), so a window that was hidden but not destroyed
// still shows up.
int countAppWindows() {
    int n = 0;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto window = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(toplevels, i)));
        n += GTK_IS_APPLICATION_WINDOW(window.get()) ? 1 : 0;
    }
    return n;
}

// Runs `step` on the application's main loop every 50 ms until it answers
// true; gives up (and quits the application) after a minute.
class Script {
  public:
    explicit Script(std::function<bool()> step) : step_(std::move(step)) {
        // The source keeps a bare pointer to this object, so a Script has to stay in place and
        // outlive the run() that turns the loop. The tests create it first because run() blocks
        // until the application ends.
        source_ = g_timeout_add(50, &Script::tick, this);
    }
    ~Script() {
        // Only a source that is still installed is removed: GLib logs a critical for an unknown
        // id, and SetUp() makes criticals fatal.
        if (source_)
            g_source_remove(source_);
    }
    bool finished() const { return finished_; }

  private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<Script*>(data);
        if (self->step_()) {
            self->finished_ = true;
        } else if (++self->ticks_ < 1200) {
            // 1200 ticks of 50 ms make the 60 seconds. The 1200th unsuccessful step falls through
            // to the quit below, so run() returns and the test can report the failure.
            return G_SOURCE_CONTINUE;
        } else if (auto* app = g_application_get_default()) {
            g_application_quit(app);
        }
        // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared for the destructor.
        self->source_ = 0;
        return G_SOURCE_REMOVE;
    }

    std::function<bool()> step_;
    guint source_ = 0;
    int ticks_ = 0;
    bool finished_ = false;
};

struct ActivationCounter {
    void onActivate() { ++count; }
    int count = 0;
};

class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.write("web/index.html", "<!doctype html><meta charset=utf-8><p>page");
        // A GTK critical on the way (a window destroyed twice) fails the test.
        g_log_set_always_fatal(
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FATAL_MASK));
    }

    // `args` is taken by value because argv points into its strings. The program name goes in
    // before the pointers are collected, since a later insert could move the strings. The closing
    // null is not counted in argc. The Application is gone once this returns, so the tests can
    // then look for windows left behind.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "korvel");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        Application app;
        return app.run(static_cast<int>(args.size()), argv.data());
    }

    TempDir dir_;
};

TEST_F(ApplicationTest, ClosingTheWindowEndsTheRunCleanly) {
    bool closed = false;
    Script script([&] {
        auto* window = shownWindow();
        if (!window)
            return false;
        gtk_window_close(window); // what the title bar's close button does
        closed = true;
        return true;
    });
    EXPECT_EQ(run({"--web", dir_.path() + "/web"}), 0);
    // Tells a real close from the script giving up after a minute, which also makes run() return.
    EXPECT_TRUE(closed);
    EXPECT_EQ(countAppWindows(), 0);
}

TEST_F(ApplicationTest, ASecondPlainLaunchPresentsTheRunningWindow) {
    ActivationCounter activations;
    SignalConnection counting;
    GtkWindow* first = nullptr;
    GPid second = 0;
    int secondStatus = -1;
    enum { Waiting, Launched, Done } stage = Waiting;
    Script script([&] {
        if (stage == Waiting) {
            if (!(first = shownWindow()))
                return false;
            // Connected only once the first window is up, so this launch's own activation is not
            // counted and the expected total is 1.
            counting = connectSignal<&ActivationCounter::onActivate>(g_application_get_default(),
                                                                     "activate", &activations);
            const char* argv[] = {KORVEL_BINARY, nullptr};
            GErrorPtr error;
            if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                               G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &second,
                               GErrorOut(error)))
                return true;
            // The watch runs on the same main loop as the script, so the status changes only
            // between two steps. It needs G_SPAWN_DO_NOT_REAP_CHILD above, or GLib would collect
            // the child itself.
            g_child_watch_add(
                second,
                [](GPid pid, gint status, gpointer data) {
                    *static_cast<int*>(data) = status;
                    g_spawn_close_pid(pid);
                },
                &secondStatus);
            stage = Launched;
            return false;
        }
        // The exit of the second process and the activation can arrive in either order, so both
        // are awaited; -1 stands for not ended yet.
        if (stage == Launched && (secondStatus == -1 || activations.count == 0))
            return false;
        stage = Done;
        // The running instance answered: one window, the same one, shown.
        EXPECT_EQ(countAppWindows(), 1);
        EXPECT_EQ(shownWindow(), first);
        gtk_window_close(first);
        return true;
    });
    EXPECT_EQ(run({}), 0);
    ASSERT_EQ(stage, Done);
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << secondStatus;
    EXPECT_EQ(activations.count, 1);
}

// Whether the process has a handler installed for `signal`.
bool catches(GPid pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // SigCgt is a hexadecimal mask in which bit n-1 stands for signal n. SIGTERM is 15, so a mask
    // of 4000 shifted right by 14 gives 1.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

TEST_F(ApplicationTest, EndsCleanlyOnTheSignalsThatEndADesktopProgram) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string web = dir_.path() + "/web";
        const char* argv[] = {KORVEL_BINARY, "--web", web.c_str(), nullptr};
        GPid pid = 0;
        GErrorPtr error;
        ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                                  G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                  GErrorOut(error)));
        // Sent as soon as the process can take it.
        EXPECT_TRUE(runUntil([&] { return catches(pid, signal); }, std::chrono::seconds(20)));
        // Before the handler is installed the default action would kill the process, and WIFEXITED
        // below would be false.
        kill(pid, signal);
        int status = -1;
        const bool ended = runUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                    std::chrono::seconds(30));
        if (!ended) {
            // The blocking wait after SIGKILL leaves no process behind for the next signal's
            // round.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        g_spawn_close_pid(pid);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Comes before any test asks for a user directory, because GLib remembers those paths from the
    // first lookup.
    usePrivateDirectories();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
