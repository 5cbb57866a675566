// The main window as a desktop treats it: its size and maximized state kept
// between runs, and the usual keys (F1 and Ctrl+? list the keys, F11 toggles
// full screen, Ctrl+Q quits, over the in-app page too). Keys are pressed on
// the X server (xdotool), under a window manager on a display of the test's
// own (window-manager.sh), which also gives it private settings.

#include "ProgramRun.h"
#include "TestSupport.h"
#include "Widgets.h"
#include "app/Application.h"
#include "app/ShortcutList.h"
#include "app/WindowSnapshot.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <fstream>
#include <regex>
#include <set>

#include <gdk/x11/gdkx.h>

using namespace korvel;
using namespace korvel::test;
using std::chrono::seconds;

namespace {

// Runs xdotool and gives what it printed, or nullopt when it failed. It
// ends by itself.
std::optional<std::string> xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char* out = nullptr;
    gint status = -1;
    const bool ran =
        g_spawn_sync(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &out, nullptr, &status, nullptr);
    auto text = takeString(out);
    if (!ran || !g_spawn_check_wait_status(status, nullptr))
        return std::nullopt;
    return text;
}

// The shown main window of the program under test ("" while there is none).
std::string programWindow() {
    const auto found = xdotool({"search", "--onlyvisible", "--name", "^Korvel$"});
    return found ? found->substr(0, found->find('\n')) : "";
}

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& size) {
    return out << size.width << "x" << size.height;
}

Size sizeOf(const std::string& xid) {
    const auto text = xdotool({"getwindowgeometry", xid});
    std::smatch match;
    if (!text || !std::regex_search(*text, match, std::regex("Geometry: (\\d+)x(\\d+)")))
        return {};
    return {std::stoi(match[1]), std::stoi(match[2])};
}

// What the key-file backend holds ("" before anything was kept).
std::string keptSettings() {
    return readFile(std::string(g_get_user_config_dir()) + "/glib-2.0/settings/keyfile");
}

// The width and height in a PNG file's header.
Size pngSize(const std::string& path) {
    const auto data = readFile(path);
    if (data.size() < 24)
        return {};
    const auto at = [&](size_t i) {
        return (static_cast<unsigned char>(data[i]) << 24) |
               (static_cast<unsigned char>(data[i + 1]) << 16) |
               (static_cast<unsigned char>(data[i + 2]) << 8) |
               static_cast<unsigned char>(data[i + 3]);
    };
    return {static_cast<int>(at(16)), static_cast<int>(at(20))};
}

// One run of the built program, driven by `step` (polled until the program
// ends by itself or a minute passes). True when it ended by itself with
// status 0, which after Ctrl+Q (or the manager's close) is the proof that
// the key ended it.
bool runAndQuit(const std::string& dir, const std::function<void()>& step) {
    const auto output = runProgram(
        KORVEL_BINARY, {"--web", dir + "/web"}, dir,
        [&] {
            step();
            return false;
        },
        seconds(60));
    EXPECT_TRUE(output.exited);
    return output.exited && output.status == 0;
}

TEST(WindowProgram, KeepsItsSizeAndMaximizedStateBetweenRunsButNotInAScreenshot) {
    TempDir dir;
    dir.write("web/index.html", "<!doctype html><meta charset=utf-8><p>page");
    ASSERT_EQ(keptSettings(), "");

    // First run: the phone-shaped default; made larger, maximized, quit.
    std::string xid;
    Size first;
    enum { Waiting, Resized, Maximized, Quit } stage = Waiting;
    EXPECT_TRUE(runAndQuit(dir.path(), [&] {
        if (stage == Waiting && !(xid = programWindow()).empty()) {
            first = sizeOf(xid);
            xdotool({"windowsize", xid, "700", "600"});
            stage = Resized;
        } else if (stage == Resized && sizeOf(xid) == Size{700, 600}) {
            // GTK takes a size as the window's own once it has drawn a frame
            // at it; a person does not maximize within that frame.
            runFor(std::chrono::milliseconds(500));
            xdotool({"windowactivate", "--sync", xid});
            xdotool({"key", "super+Up"}); // the manager's maximize key
            stage = Maximized;
        } else if (stage == Maximized && sizeOf(xid).width == 1280) {
            xdotool({"windowactivate", "--sync", xid});
            xdotool({"key", "ctrl+q"});
            stage = Quit;
        }
    }));
    EXPECT_EQ(first, (Size{390, 844}));
    ASSERT_EQ(stage, Quit);
    const auto kept = keptSettings();
    EXPECT_NE(kept.find("window-width=700"), std::string::npos) << kept;
    EXPECT_NE(kept.find("window-height=600"), std::string::npos) << kept;
    EXPECT_NE(kept.find("window-maximized=true"), std::string::npos) << kept;

    // A screenshot is taken at the default size and keeps nothing.
    const auto picture = dir.path() + "/shot.png";
    const auto shot =
        runProgram(KORVEL_BINARY, {"--web", dir.path() + "/web", "--screenshot", picture},
                   dir.path(), nullptr, seconds(60));
    EXPECT_EQ(shot.status, 0) << shot.err;
    const double scale = g_getenv("GDK_SCALE") ? std::stod(g_getenv("GDK_SCALE")) : 1;
    EXPECT_EQ(pngSize(picture), (Size{int(390 * scale), int(844 * scale)}));
    EXPECT_EQ(keptSettings(), kept);

    // Second run: maximized from its first frame; restored, it has the size
    // it had before it was maximized. Closed by the window manager this time.
    Size shown;
    stage = Waiting;
    EXPECT_TRUE(runAndQuit(dir.path(), [&] {
        if (stage == Waiting && !(xid = programWindow()).empty()) {
            shown = sizeOf(xid);
            xdotool({"windowactivate", "--sync", xid});
            xdotool({"key", "super+Down"});
            stage = Resized;
        } else if (stage == Resized && sizeOf(xid) == Size{700, 600}) {
            xdotool({"windowactivate", "--sync", xid});
            xdotool({"key", "alt+F4"});
            stage = Quit;
        }
    }));
    EXPECT_EQ(shown.width, 1280);
    ASSERT_EQ(stage, Quit);
    EXPECT_NE(keptSettings().find("window-maximized=false"), std::string::npos) << keptSettings();
}

// Runs `steps` in turn on the application's main loop, each polled every
// 50 ms until it answers true. The application is quit after a minute in
// all, steps finished or not: a key that should have ended the run and did
// not still ends the test.
class Steps {
  public:
    using Step = std::pair<std::string, std::function<bool()>>;
    explicit Steps(std::vector<Step> steps) : steps_(std::move(steps)) {
        source_ = g_timeout_add(50, &Steps::tick, this);
    }
    ~Steps() {
        if (source_)
            g_source_remove(source_);
    }
    // "" once every step has answered true.
    std::string waitingFor() const { return next_ < steps_.size() ? steps_[next_].first : ""; }
    // Whether the run had to be ended here.
    bool overran() const { return overran_; }

  private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<Steps*>(data);
        while (self->next_ < self->steps_.size() && self->steps_[self->next_].second())
            ++self->next_;
        if (++self->ticks_ < 1200)
            return G_SOURCE_CONTINUE;
        self->overran_ = true;
        g_application_quit(g_application_get_default());
        self->source_ = 0;
        return G_SOURCE_REMOVE;
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    guint source_ = 0;
    int ticks_ = 0;
    bool overran_ = false;
};

GtkWindow* mainWindow() {
    return findWindow(GTK_TYPE_APPLICATION_WINDOW);
}
GtkWindow* shortcutsWindow() {
    return findWindow(GTK_TYPE_SHORTCUTS_WINDOW);
}

std::string xidOf(GtkWindow* window) {
    return std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window))));
}

// Presses `keys` once (the step before has made the window that takes them
// active), then waits for `until`.
Steps::Step press(const std::string& keys, std::function<bool()> until) {
    auto pressed = std::make_shared<bool>(false);
    return {keys, [=] {
                if (!*pressed)
                    *pressed = xdotool({"key", keys}).has_value();
                return *pressed && until();
            }};
}

// The main window shown and holding the keyboard.
Steps::Step activeWindow() {
    return {"the active window", [] {
                auto* window = mainWindow();
                if (!window)
                    return false;
                if (!gtk_window_is_active(window))
                    xdotool({"windowactivate", "--sync", xidOf(window)});
                return gtk_window_is_active(window) != FALSE;
            }};
}

std::set<std::string> listedAccelerators(GtkWidget* widget) {
    std::set<std::string> out;
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, GTK_TYPE_SHORTCUTS_SHORTCUT)) {
        char* accelerator = nullptr;
        g_object_get(widget, "accelerator", &accelerator, nullptr);
        out.insert(takeString(accelerator));
    }
    for (auto* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        out.merge(listedAccelerators(child));
    return out;
}

class WindowKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.write("web/index.html", "<!doctype html><meta charset=utf-8><p>page");
        g_log_set_always_fatal(
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FATAL_MASK));
    }
    int run() {
        const auto web = dir_.path() + "/web";
        char* argv[] = {const_cast<char*>("korvel"), const_cast<char*>("--web"),
                        const_cast<char*>(web.c_str()), nullptr};
        Application app;
        return app.run(3, argv);
    }

    TempDir dir_;
};

TEST_F(WindowKeys, F1AndCtrlQuestionListTheKeysF11TogglesFullScreenCtrlQQuits) {
    const auto shown = [] {
        auto* shortcuts = shortcutsWindow();
        return shortcuts && gtk_widget_get_mapped(GTK_WIDGET(shortcuts)) &&
               gtk_window_is_active(shortcuts);
    };
    const auto hidden = [&] {
        return !shown() && mainWindow() && gtk_window_is_active(mainWindow());
    };
    const auto fullscreen = [] { return mainWindow() && gtk_window_is_fullscreen(mainWindow()); };
    std::set<std::string> listed;
    bool pictureTaken = false;
    Steps steps({
        activeWindow(),
        press("F1", shown),
        {"the keys listed",
         [&] {
             listed = listedAccelerators(GTK_WIDGET(shortcutsWindow()));
             const char* dir = g_getenv("KORVEL_SCREENSHOT_DIR");
             if (!dir)
                 return true;
             WindowSnapshot::save(GTK_WIDGET(shortcutsWindow()), nullptr,
                                  std::string(dir) + "/shortcuts-window.png",
                                  [&](const std::string&) { pictureTaken = true; });
             return true;
         }},
        {"the picture", [&] { return pictureTaken || !g_getenv("KORVEL_SCREENSHOT_DIR"); }},
        press("Escape", hidden),
        press("ctrl+question", shown),
        press("Escape", hidden),
        press("F11", fullscreen),
        press("F11", [&] { return !fullscreen(); }),
        // Quitting works while the list is shown too.
        press("F1", shown),
        press("ctrl+q", [] { return true; }),
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(steps.waitingFor(), "");
    EXPECT_FALSE(steps.overran());

    std::set<std::string> expected;
    for (const auto& group : ShortcutList::groups(false))
        for (const auto& key : group.keys)
            expected.insert(key.accelerator);
    EXPECT_EQ(listed, expected);
}

TEST_F(WindowKeys, CtrlQQuitsOverTheInAppPage) {
    LocalServer server([](SoupServerMessage* msg, const char*) {
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC,
                                         "<title>site</title><p>site", 26);
    });
    dir_.write("web/index.html", "<!doctype html><meta charset=utf-8><script>"
                                 "addEventListener('load', () => Android.openWeb('" +
                                     server.url("/site") + "', 'site'));</script>");
    // The in-app page's own web view holds the keyboard.
    const auto pageFocused = [] {
        auto* focus = mainWindow() ? gtk_window_get_focus(mainWindow()) : nullptr;
        if (!focus || !WEBKIT_IS_WEB_VIEW(focus))
            return false;
        const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(focus));
        return uri && g_str_has_prefix(uri, "http://127.0.0.1");
    };
    Steps steps({
        activeWindow(),
        {"the in-app page", pageFocused},
        press("ctrl+q", [] { return true; }),
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(steps.waitingFor(), "");
    EXPECT_FALSE(steps.overran());
}

} // namespace
