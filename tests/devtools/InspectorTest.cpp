// The web inspector under the real main host: on with --inspect, shown
// with the page and again from its keys, in the in-app page too; off
// otherwise.

#include "HostWindow.h"
#include "TestSupport.h"
#include "ViewRelease.h"
#include "app/WebViewController.h"
#include "app/WindowSnapshot.h"
#include "net/Net.h"
#include "webpage/WebPageViewController.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;

namespace {

// Puts the main host in a window, over a small page on disk and a local HTTP server, and checks
// that the inspect option decides whether WebKit's developer extras, the inspector and its
// shortcuts are there. SetUp prepares the network and the page, but each test calls open() itself,
// because the option is handed over when the host is created. The inspector comes and goes
// asynchronously, so tests that expect a change wait for it with runUntil instead of checking
// right after the action.
class InspectorTest : public ::testing::Test {
  protected:
    ViewsReleased released_; // first, so it checks after the rest has gone
    void SetUp() override {
        NetConfig config;
        config.baseUrl = server_.url("");
        jar_ = GObjectPtr<SoupCookieJar>::adopt(soup_cookie_jar_new());
        // The config gets a bare pointer; jar_ holds the fixture's own reference, so the jar lasts
        // as long as the fixture.
        config.cookieJar = jar_.get();
        net_ = std::make_shared<Net>(std::move(config));
        dir_.write("web/index.html", "<!doctype html><meta charset=utf-8><title>page</title>"
                                     "<h1 id=greeting>Hello from the page</h1><p>Inspect me.</p>");
    }

    void TearDown() override { closeWindow(host_, window_); }

    // Has to run before the other helpers: until then host_ is null, and inspector() and
    // pressShortcut() go straight through it.
    void open(bool inspect) {
        WebViewController::Options options;
        options.pageCandidates = {dir_.path() + "/web"};
        options.openExternally = [](const std::string&) {};
        options.inspect = inspect;
        host_ = WebViewController::create(net_, std::move(options));
        ASSERT_TRUE(window_ = showInWindow(*host_, 1280, 800));
    }

    WebKitWebInspector* inspector() const {
        return webkit_web_view_get_inspector(host_->webView());
    }

    // WebKit has a web view for the inspector only while it is open, so a null pointer here means
    // closed.
    bool inspectorShown() const { return webkit_web_inspector_get_web_view(inspector()); }

    // Whether `trigger`, or one of its alternatives, is `wanted`.
    static bool triggers(GtkShortcutTrigger* trigger, GtkShortcutTrigger* wanted) {
        // An alternative trigger is a pair, and either half may be a pair again, so the search
        // recurses. For "F12|<Control><Shift>i", comparing the whole with F12 would fail, while
        // its first half matches.
        if (GTK_IS_ALTERNATIVE_TRIGGER(trigger))
            return triggers(gtk_alternative_trigger_get_first(GTK_ALTERNATIVE_TRIGGER(trigger)),
                            wanted) ||
                   triggers(gtk_alternative_trigger_get_second(GTK_ALTERNATIVE_TRIGGER(trigger)),
                            wanted);
        return gtk_shortcut_trigger_equal(trigger, wanted);
    }

    // Runs what F12 or Ctrl+Shift+I runs: the host's shortcut for `trigger`.
    bool pressShortcut(const char* trigger) {
        auto wanted =
            GObjectPtr<GtkShortcutTrigger>::adopt(gtk_shortcut_trigger_parse_string(trigger));
        // The returned list is a new reference, dropped at the end of the function, and each item
        // taken from a list model is one too, hence the adopting pointers.
        GListModel* controllers = gtk_widget_observe_controllers(host_->widget());
        bool pressed = false;
        for (guint i = 0; i < g_list_model_get_n_items(controllers) && !pressed; ++i) {
            auto controller =
                GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(controllers, i)));
            if (!GTK_IS_SHORTCUT_CONTROLLER(controller.get()))
                continue;
            // A shortcut controller is itself a list model of its shortcuts.
            auto* shortcuts = G_LIST_MODEL(controller.get());
            for (guint j = 0; j < g_list_model_get_n_items(shortcuts) && !pressed; ++j) {
                auto shortcut = GObjectPtr<GtkShortcut>::adopt(
                    GTK_SHORTCUT(g_list_model_get_item(shortcuts, j)));
                if (!triggers(gtk_shortcut_get_trigger(shortcut.get()), wanted.get()))
                    continue;
                // Runs the action directly on the host's widget, so neither a key event nor
                // keyboard focus is involved. An action that declines returns false, and the
                // search goes on to the next shortcut.
                pressed = gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut.get()),
                                                       GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                                       host_->widget(), nullptr);
            }
        }
        g_object_unref(controllers);
        return pressed;
    }

    void screenshot(const std::string& name) {
        const char* dir = g_getenv("KORVEL_SCREENSHOT_DIR");
        if (!dir)
            return;
        // The inspector's own page takes a moment to fill in.
        runFor(std::chrono::milliseconds(8000));
        bool saved = false;
        WindowSnapshot::save(GTK_WIDGET(window_), nullptr, std::string(dir) + "/" + name + ".png",
                             [&saved](const std::string&) { saved = true; });
        runUntil([&] { return saved; });
    }

    LocalServer server_{[](SoupServerMessage* msg, const char*) {
        soup_server_message_set_status(msg, 200, nullptr);
        // 7 is the length of "<p>site" without its terminating NUL. SOUP_MEMORY_STATIC makes
        // libsoup use the literal in place, which works because a literal lives as long as the
        // process.
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, "<p>site", 7);
    }};
    GObjectPtr<SoupCookieJar> jar_;
    std::shared_ptr<Net> net_;
    TempDir dir_;
    std::shared_ptr<WebViewController> host_;
    GtkWindow* window_ = nullptr;
};

TEST_F(InspectorTest, WithTheOptionTheInspectorOpensBesideThePage) {
    open(true);
    EXPECT_TRUE(webkit_settings_get_enable_developer_extras(
        webkit_web_view_get_settings(host_->webView())));
    // No key was pressed: the inspector has to open by itself once the page is up.
    ASSERT_TRUE(runUntil([&] { return inspectorShown(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(runUntil([&] { return webkit_web_inspector_is_attached(inspector()); }));
    screenshot("inspector-beside-page");
}

TEST_F(InspectorTest, ItsKeysOpenItAgain) {
    open(true);
    ASSERT_TRUE(runUntil([&] { return inspectorShown(); }, std::chrono::seconds(30)));
    for (const char* trigger : {"F12", "<Control><Shift>i"}) {
        SCOPED_TRACE(trigger);
        webkit_web_inspector_close(inspector());
        // Without this wait the check after the key could be met by the inspector still open from
        // before.
        ASSERT_TRUE(runUntil([&] { return !inspectorShown(); }));
        EXPECT_TRUE(pressShortcut(trigger));
        EXPECT_TRUE(runUntil([&] { return inspectorShown(); }, std::chrono::seconds(30)));
    }
}

TEST_F(InspectorTest, TheInAppPageHasItToo) {
    open(true);
    ASSERT_TRUE(host_->presentPage(server_.url("/site"), "site"));
    auto* page = host_->presentedPage()->webView();
    EXPECT_TRUE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(page)));
    // The keys reach the page in front.
    EXPECT_TRUE(pressShortcut("F12"));
    EXPECT_TRUE(runUntil(
        [&] {
            // Asks the in-app page's own inspector; inspector() would answer for the host's view
            // behind it.
            return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(page)) !=
                   nullptr;
        },
        std::chrono::seconds(30)));
}

TEST_F(InspectorTest, WithoutTheOptionThereIsNone) {
    open(false);
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(
        webkit_web_view_get_settings(host_->webView())));
    // An absence cannot be waited for, so the inspector gets a second in which it could wrongly
    // appear.
    runFor(std::chrono::milliseconds(1000));
    EXPECT_FALSE(inspectorShown());
    EXPECT_FALSE(pressShortcut("F12"));
    ASSERT_TRUE(host_->presentPage(server_.url("/site"), "site"));
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(
        webkit_web_view_get_settings(host_->presentedPage()->webView())));
}

} // namespace
