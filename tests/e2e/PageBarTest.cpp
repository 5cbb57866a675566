// The in-app page's bar as a desktop browser's: back, forward and stop, the
// page menu, find, zoom, print, the connection's sign and the right-click
// menu, through a real page in a real window. Keys and clicks come from the
// X server (xdotool); hand-offs reach a handler registered in the private
// data folder.

#include "PageScript.h"
#include "PageWindow.h"
#include "TestSupport.h"
#include "ViewRelease.h"
#include "Widgets.h"
#include "app/WindowSnapshot.h"
#include "platform/AppDirs.h"
#include "platform/Signal.h"
#include "shellkit/Stylesheet.h"
#include "webpage/WebPageViewController.h"
#include "webpage/ZoomSteps.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>

// Last: X11's headers define names that others use.
#include <gdk/x11/gdkx.h>
#undef None
#undef Bool

using namespace korvel;
using namespace korvel::test;
using std::chrono::milliseconds;

namespace {

// The file the recorder writes and the tests read back. It hangs off the data folder, so
// usePrivateDirectories() has to run before the first call. A test deletes it before each
// hand-off, or a record from an earlier step would pass for a new one.
std::string handlerRecord() {
    return AppDirs::data() + "/http-handler-record";
}

// The system's browser, as far as the test's data folder says.
void registerBrowser() {
    // The applications folder lies beside the program's own data folder, so the last part of the
    // path is cut off: /t/share/app gives /t/share/applications.
    const auto apps = AppDirs::data().substr(0, AppDirs::data().rfind('/')) + "/applications";
    g_mkdir_with_parents(apps.c_str(), 0700);
    // In an Exec line %% stands for one percent sign, so the shell runs printf %s, which adds no
    // newline and lets a test compare the record with the address as it is. The word sh after the
    // script is $0, which makes the address $1. The stream is a temporary: the file is closed and
    // complete at the end of the statement.
    std::ofstream(apps + "/korvel-bar-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=browser recorder\n"
        << "Exec=sh -c 'printf %%s \"$1\" > \"" << handlerRecord() << "\"' sh %u\n"
        << "MimeType=x-scheme-handler/http;\nNoDisplay=true\n";
    // MimeType above says what the recorder can open; this entry makes it the default for http, so
    // no other installed browser is asked.
    std::ofstream(apps + "/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=korvel-bar-browser.desktop\n";
}

// The widget under `root` whose tooltip is `tip`, or null.
GtkWidget* withTooltip(GtkWidget* root, const char* tip) {
    // g_strcmp0 takes null, so a widget without a tooltip is simply unequal. The root itself
    // counts as a hit.
    if (g_strcmp0(gtk_widget_get_tooltip_text(root), tip) == 0)
        return root;
    // Depth first in child order: of two widgets with the same tooltip the earlier one is
    // returned.
    for (auto* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child))
        if (auto* hit = withTooltip(child, tip))
            return hit;
    return nullptr;
}

// The shown label under `root` that reads `text`, or null.
GtkWidget* labelReading(GtkWidget* root, const char* text) {
    // Drawable means visible and mapped, so a label in a closed popover is passed over. Callers
    // click on the result, and that needs a label that is on the screen.
    if (GTK_IS_LABEL(root) && gtk_widget_is_drawable(root) &&
        g_strcmp0(gtk_label_get_text(GTK_LABEL(root)), text) == 0)
        return root;
    for (auto* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child))
        if (auto* hit = labelReading(child, text))
            return hit;
    return nullptr;
}

// GTK often gives the focus to a child, such as the text inside an entry, so a test for equality
// alone would miss it. A null widget, as when nothing has the focus, is inside nothing.
bool inside(GtkWidget* widget, GtkWidget* ancestor) {
    return widget && (widget == ancestor || gtk_widget_is_ancestor(widget, ancestor));
}

// Every label of a menu model and its sections, in order.
void menuLabels(GMenuModel* model, std::vector<std::string>& out) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        // Stays null for an item without a label, which is then left out of the list.
        char* label = nullptr;
        // The "s" format hands over a copy of the string, which has to be freed here.
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
            out.emplace_back(label);
            g_free(label);
        }
        // A section or submenu is a model of its own behind a link, and its labels go in right
        // after the item that carries it. The getter returns a new reference, or null where there
        // is no such link, so the result is adopted and tested.
        for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU})
            if (auto inner =
                    GObjectPtr<GMenuModel>::adopt(g_menu_model_get_item_link(model, i, link)))
                menuLabels(inner.get(), out);
    }
}

bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The colour the engine draws at the point (x, y) of `view`'s page, the
// selection included: red, green and blue, 0…255; all -1 when it cannot
// tell.
std::array<int, 3> colourAt(WebKitWebView* view, int x, int y) {
    // Shared by the waiting code and the callback. If the wait below gives up first, the callback
    // can still come after this function has returned, and then finds its own reference alive.
    struct Shot {
        GObjectPtr<GdkTexture> texture;
        bool done = false;
    };
    auto shot = std::make_shared<Shot>();
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
        WEBKIT_SNAPSHOT_OPTIONS_INCLUDE_SELECTION_HIGHLIGHTING, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes over the heap copy made for the call, so that it is freed when the callback
            // ends, whether or not there is a picture.
            const std::unique_ptr<std::shared_ptr<Shot>> held(
                static_cast<std::shared_ptr<Shot>*>(data));
            (*held)->texture = GObjectPtr<GdkTexture>::adopt(
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
            (*held)->done = true;
        },
        new std::shared_ptr<Shot>(shot));
    // A failed snapshot also sets done but leaves the texture null, so both are asked.
    if (!runUntil([&] { return shot->done; }) || !shot->texture)
        return {-1, -1, -1};
    auto* texture = shot->texture.get();
    const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    // x and y count in the picture's pixels from its top left corner. The check keeps the index
    // below within the buffer.
    if (x < 0 || y < 0 || x >= w || y >= h)
        return {-1, -1, -1};
    std::vector<guchar> pixels(size_t(w) * size_t(h) * 4);
    gdk_texture_download(texture, pixels.data(), size_t(w) * 4);
    // Rows follow each other without padding, four bytes to a pixel: in a picture 100 wide the
    // point (3, 2) is pixel 203 and starts at byte 812. Blue comes first in memory, so the order
    // is turned round for the result.
    const guchar* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4]; // BGRA
    return {p[2], p[1], p[0]};
}

constexpr const char* kLinks = "<!doctype html><meta charset=utf-8><title>a</title>"
                               "<a id=next href='/b'>next page</a><p>first";
constexpr const char* kPlain = "<!doctype html><meta charset=utf-8><p>second";

// A test fills pages_, calls open() and waits for loaded(); after that it acts through key(),
// clickOn() or clickLink() and polls for the effect with runUntil. The helpers that send input say
// only whether it was sent, not whether the page or the bar has acted on it.
class PageBarTest : public ::testing::Test {
  protected:
    ViewsReleased released_; // first, so it checks after the rest has gone
    // Runs also when an ASSERT has ended the test early, so a colour scheme forced by a test does
    // not reach the next one. The last turn of the loop lets work left over from closing finish
    // while the server and the fixture's other members still exist.
    void TearDown() override {
        closePage(page_, window_);
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           ADW_COLOR_SCHEME_DEFAULT);
        runFor(milliseconds(100));
    }

    // May be called again in the same test. dismissed_ is cleared after the page is open, so a
    // dismissal reported while opening is not taken for one the test caused.
    void open(const std::string& url) {
        WebPageViewController::Options options;
        options.dismiss = [this] { dismissed_ = true; };
        page_ = openPage(url, options, window_);
        dismissed_ = false;
    }
    WebKitWebView* view() const { return page_->webView(); }
    // A view that has not begun to load is not loading either, so the address is asked for too.
    // After a move to another page this may still be true of the old one: such tests compare uri()
    // as well.
    bool loaded() const {
        const char* uri = webkit_web_view_get_uri(view());
        return !webkit_web_view_is_loading(view()) && uri && *uri;
    }
    std::string uri() const {
        const char* u = webkit_web_view_get_uri(view());
        return u ? u : "";
    }
    // The result is JSON text, so a string comes back in its quotes: the id a is compared as "a"
    // with the quotes included.
    std::string eval(const std::string& script) { return evalJson(view(), script); }
    GtkWidget* bar(const char* tip) const { return withTooltip(page_->bar(), tip); }

    // Gives the window the X server's input focus, which decides where xdotool's keys go. The
    // pause lets GTK hear of the change before a key or a click follows.
    bool focus(GtkWindow* window = nullptr) {
        const bool ok = xdotool({"windowfocus", xidOf(window ? window : window_)});
        runFor(milliseconds(150));
        return ok;
    }
    // Takes the focus anew before the key, since an earlier step may have left it elsewhere.
    // Without a window the key goes to the page's own; a dialog has to be named.
    bool key(const std::string& keys, GtkWindow* window = nullptr) {
        const bool ok = focus(window) && xdotool({"key", keys});
        runFor(milliseconds(100));
        return ok;
    }
    // Clicks the middle of a widget with real pointer events. To X the wheel is buttons too: 4 is
    // up and 5 is down, while 8 and 9 are the side buttons for back and forward. `held` is a
    // modifier kept down during the click.
    bool clickOn(GtkWidget* widget, int button = 1, const std::string& held = "") {
        // The nearest ancestor with a surface of its own: the popover for a widget inside one,
        // otherwise the window. A popover is no GtkWindow, so the focus is left as it is then.
        auto* native = GTK_WIDGET(gtk_widget_get_native(widget));
        if (GTK_IS_WINDOW(native) && !focus(GTK_WINDOW(native)))
            return false;
        graphene_point_t from =
            GRAPHENE_POINT_INIT(static_cast<float>(gtk_widget_get_width(widget)) / 2,
                                static_cast<float>(gtk_widget_get_height(widget)) / 2);
        graphene_point_t at;
        if (!gtk_widget_compute_point(widget, native, &from, &at))
            return false;
        // Widget coordinates start at the content, but X counts from the surface's corner, which
        // may lie further out by the shadow. With a shadow of 14, a button 100 wide that starts at
        // 20 is clicked at 50 + 20 + 14 = 84.
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(native), &sx, &sy);
        const auto xid =
            std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(native))));
        std::vector<std::string> args = {"mousemove", "--window", xid,
                                         std::to_string(int(at.x + sx)),
                                         std::to_string(int(at.y + sy))};
        // The modifier goes down and up in the same xdotool command as the click, so a run that
        // succeeds leaves no key held for the next step.
        if (!held.empty())
            args.insert(args.end(), {"keydown", held});
        args.insert(args.end(), {"click", std::to_string(button)});
        if (!held.empty())
            args.insert(args.end(), {"keyup", held});
        const bool ok = xdotool(args);
        runFor(milliseconds(150));
        return ok;
    }
    // Clicks the page's link "next" as a person would: a history entry
    // made without the user's input is one the engine's back skips.
    bool clickLink() {
        // The middle of the link in the page's own coordinates, which match the view's at a zoom
        // level of 1.
        const auto box = eval("(function () { var r = document.getElementById('next')"
                              ".getBoundingClientRect(); return [r.left + r.width / 2,"
                              " r.top + r.height / 2]; })()");
        double x = 0, y = 0;
        // The script's array arrives as text such as [52.5,18]. Anything else, as when the page
        // has no such link, fills fewer than two numbers and fails the click.
        if (std::sscanf(box.c_str(), "[%lf,%lf]", &x, &y) != 2 || !focus())
            return false;
        graphene_point_t from = GRAPHENE_POINT_INIT(float(x), float(y)), at;
        if (!gtk_widget_compute_point(GTK_WIDGET(view()), GTK_WIDGET(window_), &from, &at))
            return false;
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(window_), &sx, &sy);
        // Unlike clickOn() this returns without a pause, so the caller has to wait for the page or
        // the menu it expects.
        return xdotool({"mousemove", "--window", xidOf(window_), std::to_string(int(at.x + sx)),
                        std::to_string(int(at.y + sy)), "click", std::to_string(button_)});
    }
    // The mouse button clickLink() uses: 3 asks for the context menu, and a test that sets it puts
    // 1 back before it follows the link.
    int button_ = 1;

    // The window system applies a new size later, so the width is waited for. A size that does not
    // come within three seconds is no failure: the test goes on at the size the window has.
    void resize(int width, int height) {
        gtk_window_set_default_size(window_, width, height);
        runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(window_)) == width; },
                 std::chrono::seconds(3));
    }

    // Pictures of the window, light and dark, with `over` (a popover) laid
    // on it, when KORVEL_SCREENSHOT_DIR is set.
    void screenshots(const std::string& name, GtkWidget* over = nullptr) {
        // Leaves before the pauses in save(), so an ordinary run costs nothing, and save() can
        // read the variable again without meeting null.
        if (!g_getenv("KORVEL_SCREENSHOT_DIR"))
            return;
        auto* styles = adw_style_manager_get_default();
        for (const bool dark : {false, true}) {
            adw_style_manager_set_color_scheme(styles, dark ? ADW_COLOR_SCHEME_FORCE_DARK
                                                            : ADW_COLOR_SCHEME_FORCE_LIGHT);
            // Asks the window for its real size, so pictures taken before and after resize() get
            // names of their own, such as menu-1280x800-dark.
            const auto size = std::to_string(gtk_widget_get_width(GTK_WIDGET(window_))) + "x" +
                              std::to_string(gtk_widget_get_height(GTK_WIDGET(window_)));
            save(name + "-" + size + (dark ? "-dark" : "-light"), over);
        }
        // Back to the default and not to what was set before: a caller that had forced a scheme
        // has to force it again.
        adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_DEFAULT);
    }
    void save(const std::string& name, GtkWidget* over) {
        // Time for the new colours to reach the window and the page, and for any transition to
        // end, before the picture is taken.
        runFor(milliseconds(400));
        const std::string path =
            std::string(g_getenv("KORVEL_SCREENSHOT_DIR")) + "/" + name + ".png";
        bool done = false;
        WindowSnapshot::save(GTK_WIDGET(window_), view(), path, [&done](const std::string& error) {
            EXPECT_EQ(error, "");
            done = true;
        });
        ASSERT_TRUE(runUntil([&] { return done; }));
        // The window's picture is already on disk here and is complete without a popover.
        if (!over || !gtk_widget_get_visible(over))
            return;
        // A popover has a surface of its own: drawn over the window's picture
        // where the window shows it.
        GErrorPtr error;
        auto base = GObjectPtr<GdkTexture>::adopt(
            gdk_texture_new_from_filename(path.c_str(), GErrorOut(error)));
        ASSERT_TRUE(base);
        // Positions and widget sizes are in logical units, the picture is in device pixels; the
        // scale converts between them.
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        double wx = 0, wy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(window_), &wx, &wy);
        auto* popup = GDK_POPUP(gtk_native_get_surface(GTK_NATIVE(over)));
        double px = 0, py = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(over), &px, &py);
        // The popup's position runs from surface to surface, but the picture starts at the
        // window's content and the popover is drawn from its own content. So its inset is added
        // and the window's taken off: 214 + 10 - 14 = 210.
        const float x = float(gdk_popup_get_position_x(popup) + px - wx);
        const float y = float(gdk_popup_get_position_y(popup) + py - wy);
        auto* snapshot = gtk_snapshot_new();
        // Back to logical units: a picture 1600 pixels wide at scale 2 is 800 wide here.
        const float w = float(gdk_texture_get_width(base.get())) / float(scale);
        const float h = float(gdk_texture_get_height(base.get())) / float(scale);
        // Set before anything is drawn, so the window's picture fills its old pixels again and the
        // popover is drawn at full sharpness, not enlarged afterwards.
        gtk_snapshot_scale(snapshot, float(scale), float(scale));
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
        const graphene_point_t offset = GRAPHENE_POINT_INIT(x, y);
        // The picture goes in first and before the shift: what comes later lies on top, and the
        // shift has to move the popover alone.
        gtk_snapshot_append_texture(snapshot, base.get(), &bounds);
        gtk_snapshot_translate(snapshot, &offset);
        auto paintable = GObjectPtr<GdkPaintable>::adopt(gtk_widget_paintable_new(over));
        gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), gtk_widget_get_width(over),
                               gtk_widget_get_height(over));
        // This uses up the snapshot, which must not be touched afterwards. The node is a reference
        // to release once the texture is made.
        auto* node = gtk_snapshot_free_to_node(snapshot);
        // The size of the first picture in device pixels. Whatever part of the popover reaches
        // past the window's edge is cut off.
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, w * float(scale), h * float(scale));
        auto texture = GObjectPtr<GdkTexture>::adopt(
            gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window_)), node, &area));
        gsk_render_node_unref(node);
        // Writes over the picture of the window alone, under the same name.
        EXPECT_TRUE(gdk_texture_save_to_png(texture.get(), path.c_str()));
    }

    // The body for each path, filled before the page asks for it. It stands before server_ so that
    // it is built earlier and destroyed later than the handler that reads it.
    std::map<std::string, std::string> pages_;
    std::vector<SoupServerMessage*> held_;
    // Paths are matched whole, and one that is not in pages_ gets a 404. The map is read at each
    // request, so a test can add pages while the server runs.
    LocalServer server_{[this](SoupServerMessage* msg, const char* path) {
        if (g_str_equal(path, "/slow")) { // never answered
            // A paused message gets no answer and no end, so the page goes on loading until the
            // engine gives up or is told to stop.
            soup_server_message_pause(msg);
            return;
        }
        const auto found = pages_.find(path);
        if (found == pages_.end()) {
            soup_server_message_set_status(msg, 404, nullptr);
            return;
        }
        soup_server_message_set_status(msg, 200, nullptr);
        // The body is copied into the answer, so a later change to pages_ cannot disturb one still
        // being sent.
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, found->second.data(),
                                         found->second.size());
    }};
    std::shared_ptr<WebPageViewController> page_;
    GtkWindow* window_ = nullptr;
    // Set by the page's dismiss callback: the sign that it asked to be closed.
    bool dismissed_ = false;
};

// Going back in this standalone window stays on the page (the same steps
// pass over the main host in WebPageTest); to be found out.
TEST_F(PageBarTest, BackAndForwardFollowTheHistory) {
    pages_["/a"] = kLinks;
    pages_["/b"] = kPlain;
    open(server_.url("/a"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    auto* back = bar("后退");
    auto* forward = bar("前进");
    ASSERT_TRUE(back && forward);
    EXPECT_FALSE(gtk_widget_get_sensitive(back)); // nowhere to go yet
    EXPECT_FALSE(gtk_widget_get_sensitive(forward));

    // The address is compared together with loaded(), which alone could still be true of /a just
    // after the call.
    webkit_web_view_load_uri(view(), server_.url("/b").c_str());
    ASSERT_TRUE(runUntil([&] { return uri() == server_.url("/b") && loaded(); }));
    EXPECT_TRUE(gtk_widget_get_sensitive(back));
    EXPECT_FALSE(gtk_widget_get_sensitive(forward));

    // The bar's buttons, the keys and the mouse's side buttons.
    const std::pair<const char*, std::function<bool()>> steps[] = {
        {"/a", [&] { return gtk_widget_activate_action(page_->widget(), "page.back", nullptr); }},
        {"/b",
         [&] { return gtk_widget_activate_action(page_->widget(), "page.go-forward", nullptr); }},
        {"/a", [&] { return clickOn(back); }},
        {"/b", [&] { return clickOn(forward); }},
        {"/a", [&] { return key("alt+Left"); }},
        {"/b", [&] { return key("alt+Right"); }},
        {"/a", [&] { return clickOn(GTK_WIDGET(view()), 8); }},
        {"/b", [&] { return clickOn(GTK_WIDGET(view()), 9); }},
    };
    // Each step once the last has settled: the engine takes a history move
    // only after it has recorded the load before it.
    for (const auto& [path, step] : steps) {
        // Longer than the helpers' own pauses, and needed also after the steps that activate an
        // action and have none.
        runFor(milliseconds(300));
        ASSERT_TRUE(step()) << path;
        ASSERT_TRUE(runUntil([&] { return uri() == server_.url(path) && loaded(); }))
            << path << " " << uri();
        // The history holds two entries, so forward is open exactly on the first, /a. The button
        // follows the load with a delay, so it is waited for.
        ASSERT_TRUE(runUntil([&] {
            return gtk_widget_get_sensitive(forward) == (std::string(path) == "/a");
        })) << path;
        // A button that went grey under the focus leaves it to the page, whose
        // keys then still work (the next step is a key).
        EXPECT_NE(gtk_root_get_focus(GTK_ROOT(window_)), nullptr) << path;
    }
}

TEST_F(PageBarTest, RefreshTurnsIntoStopAndEscapeStopsALoadBeforeItCloses) {
    pages_["/b"] = kPlain;
    open(server_.url("/b"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    // While a page loads, refresh is stop, and Escape stops before it closes.
    auto* reload = page_->reloadButton();
    EXPECT_STREQ(gtk_widget_get_tooltip_text(reload), "刷新");
    // The server never answers this path, so the load lasts as long as the checks need. The final
    // 0 gives the script a plain value to return.
    eval("location.href = '/slow'; 0");
    ASSERT_TRUE(runUntil([&] { return webkit_web_view_is_loading(view()); }));
    EXPECT_STREQ(gtk_widget_get_tooltip_text(reload), "停止");
    // Escape has to come from within the page, where it could be taken for the page's own key.
    gtk_widget_grab_focus(GTK_WIDGET(view()));
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(runUntil([&] { return !webkit_web_view_is_loading(view()); }));
    EXPECT_FALSE(dismissed_);
    EXPECT_STREQ(gtk_widget_get_tooltip_text(reload), "刷新");
    EXPECT_EQ(page_->failurePanel(), nullptr); // stopped, not failed
    // The same key again, now with nothing left to stop, closes the page.
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(runUntil([&] { return dismissed_; }, std::chrono::seconds(5)));
}

TEST_F(PageBarTest, TheMenuOpensTheBrowserAndCopiesTheLinkByKeyboard) {
    pages_["/a"] = kLinks;
    open(server_.url("/a"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));

    // Tab from "关闭" passes back and forward (insensitive) to refresh, then
    // the menu; Return opens it.
    auto* closeButton = buttonLabelled(page_->widget(), "关闭");
    ASSERT_TRUE(focus());
    ASSERT_TRUE(gtk_widget_grab_focus(closeButton));
    ASSERT_TRUE(key("Tab"));
    // The focus may sit on a child of the button, so it is looked for inside the button and not
    // compared with it.
    EXPECT_TRUE(inside(gtk_window_get_focus(window_), page_->reloadButton()));
    ASSERT_TRUE(key("Tab"));
    auto* menuButton = page_->menu().button();
    EXPECT_TRUE(inside(gtk_window_get_focus(window_), menuButton));
    ASSERT_TRUE(key("Return"));
    auto* popover = page_->menu().popover();
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(popover); }));
    const auto texts = textsIn(popover);
    for (const char* item : {"在浏览器中打开", "复制链接", "查找…", "打印…", "缩放", "100%"})
        EXPECT_TRUE(has(texts, item)) << item;
    // 缩放 begins where the items' words do.
    const auto left = [&](const char* text) {
        // Left edge of a label in the popover's coordinates. A missing label gives -100, so the
        // comparison fails when one of the two is gone.
        graphene_rect_t box;
        auto* label = labelReading(popover, text);
        return label && gtk_widget_compute_bounds(label, popover, &box) ? box.origin.x : -100.0f;
    };
    EXPECT_NEAR(left("缩放"), left("查找…"), 1.0f);
    screenshots("menu", popover);
    // The popover has to stay open through the new size, since the next click goes to a label
    // inside it.
    resize(1280, 800);
    screenshots("menu", popover);

    // 在浏览器中打开: the address goes to the system's browser.
    std::remove(handlerRecord().c_str());
    ASSERT_TRUE(clickOn(labelReading(popover, "在浏览器中打开")));
    // The recorder is a process of its own and writes in its own time, so its file is polled until
    // the whole address is there.
    EXPECT_TRUE(runUntil([&] { return readFile(handlerRecord()) == server_.url("/a"); }))
        << readFile(handlerRecord());
    EXPECT_FALSE(gtk_widget_get_mapped(popover));

    // 复制链接: the address is on the clipboard.
    ASSERT_TRUE(clickOn(menuButton));
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(popover); }));
    ASSERT_TRUE(clickOn(labelReading(popover, "复制链接")));
    std::string copied;
    // A flag apart from the text, since an empty clipboard is an answer too and would otherwise
    // look like none.
    bool read = false;
    // The C callback carries a single pointer, so the addresses of both locals travel in one
    // struct.
    struct Read {
        std::string* text;
        bool* done;
    } target{&copied, &read};
    gdk_clipboard_read_text_async(
        gtk_widget_get_clipboard(GTK_WIDGET(window_)), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<Read*>(data);
            const GCharPtr text(
                gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr));
            *self->text = text ? text.get() : "";
            *self->done = true;
        },
        &target);
    // The answer comes through the main loop, which has to run here even though the text was put
    // on the clipboard by this same program.
    ASSERT_TRUE(runUntil([&] { return read; }));
    EXPECT_EQ(copied, server_.url("/a"));
    EXPECT_TRUE(has(textsIn(page_->widget()), "链接已复制"));
}

// Tab and Shift+Tab go round the bar and the page's controls, neither
// skipping one nor losing the focus at either end of the page.
TEST_F(PageBarTest, TabGoesRoundTheBarAndThePageBothWays) {
    // An anchor takes part in the Tab order through its href. The targets are fragments, so
    // following one would stay on the page.
    pages_["/two"] = "<!doctype html><meta charset=utf-8><title>t</title>"
                     "<a id=one href='#1'>one</a> <a id=two href='#2'>two</a>";
    open(server_.url("/two"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    auto* closeButton = buttonLabelled(page_->widget(), "关闭");
    auto* menuButton = page_->menu().button();
    auto* reload = page_->reloadButton();
    // For the bar the focused widget is enough. Within the page GTK sees the view alone, so the
    // script names the element; the view's focus is asked as well because activeElement keeps its
    // value after the focus has gone to the bar.
    const auto at = [&](const std::string& where) {
        auto* now = gtk_window_get_focus(window_);
        if (where == "关闭")
            return inside(now, closeButton);
        if (where == "刷新")
            return inside(now, reload);
        if (where == "更多")
            return inside(now, menuButton);
        return inside(now, GTK_WIDGET(view())) &&
               eval("document.activeElement.id || ''") == "\"" + where + "\"";
    };
    ASSERT_TRUE(focus());
    ASSERT_TRUE(gtk_widget_grab_focus(closeButton));
    // Back and forward are insensitive without a history and so are no stops. The first round
    // starts on 关闭 and ends on 刷新, where the second begins: one step back from there is 关闭, and
    // the next enters the page at its last link. Both rounds go past their starting point to show
    // that the circle closes.
    const struct {
        const char* key;
        std::vector<std::string> stops;
    } rounds[] = {
        {"Tab", {"刷新", "更多", "one", "two", "关闭", "刷新"}},
        {"shift+Tab", {"关闭", "two", "one", "更多", "刷新", "关闭", "two"}},
    };
    for (const auto& round : rounds)
        for (const auto& stop : round.stops) {
            ASSERT_TRUE(key(round.key));
            // The focus inside the page moves in the engine's own process, so the stop is waited
            // for.
            EXPECT_TRUE(runUntil([&] { return at(stop); }, std::chrono::seconds(3)))
                << round.key << " to " << stop;
        }
}

// Shift+F10 and the Menu key open the page's menu for its focused element,
// and Tab goes on from there.
TEST_F(PageBarTest, TheContextMenuKeysAreThePagesAndTabGoesOn) {
    // The page notes the target of each contextmenu event and prevents the default, so no menu of
    // the engine's opens to take the keys that follow.
    pages_["/menu"] = "<!doctype html><meta charset=utf-8><title>m</title>"
                      "<a id=one href='#1'>one</a> <a id=two href='#2'>two</a><script>"
                      "window.menus = []; addEventListener('contextmenu', e => {"
                      " e.preventDefault(); menus.push(e.target.id); });</script>";
    open(server_.url("/menu"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    ASSERT_TRUE(focus());
    gtk_widget_grab_focus(GTK_WIDGET(view()));
    eval("document.getElementById('one').focus(); 0");
    ASSERT_TRUE(key("shift+F10"));
    ASSERT_TRUE(key("Menu"));
    // One entry for each key, both from the focused link. A key delivered twice would make the
    // list longer and fail.
    EXPECT_TRUE(
        runUntil([&] { return eval("menus") == R"(["one","one"])"; }, std::chrono::seconds(3)))
        << eval("menus");
    ASSERT_TRUE(key("Tab"));
    EXPECT_TRUE(runUntil([&] { return eval("document.activeElement.id") == R"("two")"; },
                         std::chrono::seconds(3)));
    // Tab moved within the page and did not fall back to the bar.
    EXPECT_EQ(gtk_window_get_focus(window_), GTK_WIDGET(view()));
}

TEST_F(PageBarTest, FindCountsTheMatchesAndGivesTheFocusBack) {
    // The middle paragraph has a capital, so a count of 3 also shows that case is ignored; a
    // search that minded it would find 2.
    pages_["/find"] = "<!doctype html><meta charset=utf-8><p id=a>apple</p><p id=b>an Apple pie</p>"
                      "<p id=c>apple</p>";
    open(server_.url("/find"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    auto& find = page_->findBar();
    gtk_widget_grab_focus(GTK_WIDGET(view()));
    ASSERT_TRUE(key("ctrl+f"));
    ASSERT_TRUE(runUntil([&] { return find.isOpen(); }));
    EXPECT_TRUE(inside(gtk_window_get_focus(window_), find.entry()));
    ASSERT_TRUE(focus() && xdotool({"type", "--delay", "30", "apple"}));
    // All five letters have to be in the field before the count means anything: a shorter text
    // gives results of its own.
    ASSERT_TRUE(runUntil(
        [&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(find.entry()))) == "apple"; }));
    const auto status = [&] { return std::string(gtk_label_get_text(GTK_LABEL(find.status()))); };
    EXPECT_TRUE(runUntil([&] { return status() == "3 个结果"; })) << status();
    // Which paragraph holds the match the engine selected.
    const auto at = [&] {
        // The engine selects its current match. The anchor is the text node, so its parent is the
        // paragraph, and without a selection the answer is an empty string.
        return eval("(function () { var s = getSelection();"
                    "  return s.rangeCount ? s.anchorNode.parentNode.id : ''; })()");
    };
    ASSERT_TRUE(runUntil([&] { return at() == R"("a")"; })) << at();
    // From a: forward to b and c, then back to b and a. Return and F3 both go on, and Shift turns
    // either round.
    const std::pair<const char*, const char*> moves[] = {
        {"Return", R"("b")"}, {"F3", R"("c")"}, {"shift+Return", R"("b")"}, {"shift+F3", R"("a")"}};
    for (const auto& [keys, where] : moves) {
        ASSERT_TRUE(key(keys)) << keys;
        EXPECT_TRUE(runUntil([&] { return at() == where; })) << keys << " " << at();
    }
    screenshots("find");
    resize(1280, 800);
    screenshots("find");

    // Whether this is added to the word in the field or replaces it, no text on the page matches.
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "zzz"}));
    EXPECT_TRUE(runUntil([&] { return status() == "没有找到"; })) << status();

    // Escape closes the bar only, and the page has the keys again.
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(runUntil([&] { return !find.isOpen(); }));
    EXPECT_TRUE(inside(gtk_window_get_focus(window_), GTK_WIDGET(view())));
    // Gives a dismissal caused by the same Escape time to arrive; checked at once, its absence
    // would prove little.
    runFor(milliseconds(300));
    EXPECT_FALSE(dismissed_);
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(runUntil([&] { return dismissed_; }, std::chrono::seconds(5)));
}

// While the find field has the keys, the match the engine went to stands
// out from the page, light and dark: not the faint grey of a selection in
// a page without the focus.
TEST_F(PageBarTest, TheCurrentMatchStandsOutWhileTheFindFieldHasTheKeys) {
    // The colour-scheme tag lets the page's ground follow the forced scheme, so both grounds are
    // tried. The large type and wide margin leave room to sample the ground and the match apart.
    pages_["/find"] = "<!doctype html><meta charset=utf-8><meta name=color-scheme"
                      " content='light dark'><p style='font:48px sans-serif;margin:40px'>"
                      "<span id=m>MMMM</span></p>";
    auto* styles = adw_style_manager_get_default();
    for (const bool dark : {false, true}) {
        adw_style_manager_set_color_scheme(styles, dark ? ADW_COLOR_SCHEME_FORCE_DARK
                                                        : ADW_COLOR_SCHEME_FORCE_LIGHT);
        open(server_.url("/find"));
        ASSERT_TRUE(runUntil([&] { return loaded(); }));
        auto& find = page_->findBar();
        gtk_widget_grab_focus(GTK_WIDGET(view()));
        ASSERT_TRUE(key("ctrl+f"));
        ASSERT_TRUE(runUntil([&] { return find.isOpen(); }));
        ASSERT_TRUE(focus() && xdotool({"type", "--delay", "30", "mmmm"}));
        ASSERT_TRUE(runUntil([&] {
            return std::string(gtk_label_get_text(GTK_LABEL(find.status()))) == "1 个结果";
        }));
        ASSERT_TRUE(inside(gtk_window_get_focus(window_), find.entry()));
        // The count can be there before the highlight is painted, and the colours are read from
        // the painted page.
        runFor(milliseconds(500));
        const auto box = eval("(function () { var r = document.getElementById('m')"
                              ".getBoundingClientRect(); return [r.left, r.top]; })()");
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(box.c_str(), "[%lf,%lf]", &x, &y), 2) << box;
        // The point (8, 8) lies in the margin of 40, so it shows bare ground. Three pixels in from
        // the corner of the span is the space above the capitals, so it shows the highlight and
        // not a letter.
        const auto ground = colourAt(view(), 8, 8),
                   match = colourAt(view(), int(x) + 3, int(y) + 3);
        int apart = 0;
        // The widest gap in any one channel: orange 255, 150, 50 on white is 205 apart, while a
        // grey of 220 on white is 35 and falls below the limit of 100.
        for (size_t c = 0; c < 3; ++c)
            apart = std::max(apart, std::abs(match[c] - ground[c]));
        EXPECT_GE(apart, 100) << (dark ? "dark" : "light") << ": the match " << match[0] << ","
                              << match[1] << "," << match[2] << " on " << ground[0] << ","
                              << ground[1] << "," << ground[2];
        screenshots("find-match");
        // Leaves the find bar closed before the next round opens its page in the same window.
        ASSERT_TRUE(key("Escape"));
        ASSERT_TRUE(runUntil([&] { return !find.isOpen(); }));
    }
    adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_DEFAULT);
}

TEST_F(PageBarTest, ZoomGoesByStepsAndIsKeptForTheSite) {
    pages_["/a"] = kLinks;
    open(server_.url("/a"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    gtk_widget_grab_focus(GTK_WIDGET(view()));
    const auto level = [&] { return webkit_web_view_get_zoom_level(view()); };
    // Each entry is an input and the level it should lead to, counted from where the one before
    // left off: up to 1.2, down to 0.9, reset to 1.0, then the wheel. Ctrl with the equals key
    // counts as plus, since plus needs Shift on many keyboards.
    const std::pair<std::function<bool()>, double> steps[] = {
        {[&] { return key("ctrl+plus"); }, 1.1},
        {[&] { return key("ctrl+equal"); }, 1.2},
        {[&] { return key("ctrl+minus"); }, 1.1},
        {[&] { return key("ctrl+minus"); }, 1.0},
        {[&] { return key("ctrl+minus"); }, 0.9},
        {[&] { return key("ctrl+0"); }, 1.0},
        {[&] { return clickOn(GTK_WIDGET(view()), 4, "ctrl"); }, 1.1}, // wheel up
        {[&] { return clickOn(GTK_WIDGET(view()), 4, "ctrl"); }, 1.2},
        {[&] { return clickOn(GTK_WIDGET(view()), 5, "ctrl"); }, 1.1},
    };
    for (const auto& [step, expected] : steps) {
        ASSERT_TRUE(step());
        // The levels are fractions that binary numbers do not hold exactly, so a small gap is
        // allowed.
        EXPECT_TRUE(
            runUntil([&] { return std::abs(level() - expected) < 0.001; }, std::chrono::seconds(3)))
            << expected << " " << level();
    }
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(page_->menu().zoomLevel())), "110%");
    // The wheel alone scrolls, and zooms nothing.
    ASSERT_TRUE(clickOn(GTK_WIDGET(view()), 5));
    EXPECT_NEAR(level(), 1.1, 0.001);

    // A later page of the same site comes at its level; another site not.
    open(server_.url("/a"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    EXPECT_NEAR(level(), 1.1, 0.001);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(page_->menu().zoomLevel())), "110%");
    const auto other = "http://localhost:" + server_.url("/a").substr(17);
    eval("location.href = '" + other + "'; 0");
    ASSERT_TRUE(runUntil([&] { return uri() == other && loaded(); })) << uri();
    EXPECT_NEAR(level(), 1.0, 0.001);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(page_->menu().zoomLevel())), "100%");
    // The remembered levels are shared by the whole program, so the host all the tests use is put
    // back to 100%. clickLink() in a later test counts on that level to hit its target.
    ZoomSteps::shared().remember("127.0.0.1", 1.0);
}

TEST_F(PageBarTest, PrintOpensTheSystemDialogOnceForEachInput) {
    pages_["/a"] = kLinks;
    // Prints in a loop, as a hostile page would.
    pages_["/printer"] = "<!doctype html><body style='height:600px'><script>"
                         "setInterval(function () { window.print(); }, 100);</script>";
    open(server_.url("/a"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    // Every print dialog that comes among the toplevels.
    int dialogs = 0;
    // Counts the dialogs as they appear, so one that opened and closed between two polls is still
    // noticed.
    const gulong watch = g_signal_connect(
        gtk_window_get_toplevels(), "items-changed",
        G_CALLBACK(+[](GListModel* list, guint at, guint, guint added, gpointer count) {
            // The new windows stand at positions `at` to `at + added - 1`. When a window goes away
            // `added` is 0 and the loop does nothing.
            for (guint i = at; i < at + added; ++i) {
                // The list hands out a new reference for each item, which is adopted so that
                // watching does not keep windows alive.
                auto item = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(list, i)));
                *static_cast<int*>(count) += GTK_IS_PRINT_UNIX_DIALOG(item.get()) ? 1 : 0;
            }
        }),
        &dialogs);
    const auto shown = [&] { return page_->printDialog() != nullptr; };

    // Ctrl+P, and Escape closes the dialog.
    gtk_widget_grab_focus(GTK_WIDGET(view()));
    ASSERT_TRUE(key("ctrl+p"));
    ASSERT_TRUE(runUntil(shown));
    EXPECT_NE(findWindow(GTK_TYPE_PRINT_UNIX_DIALOG), nullptr);
    // Sent to the dialog's own window: sent to the page's, the key could not show that the dialog
    // closes by itself.
    ASSERT_TRUE(key("Escape", page_->printDialog()));
    EXPECT_TRUE(runUntil([&] { return !shown(); }));
    EXPECT_FALSE(dismissed_);
    EXPECT_EQ(dialogs, 1);

    // The page's own print(): nothing until the user does something, then
    // one dialog, however often the page asks.
    dialogs = 0;
    open(server_.url("/printer"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    // About ten calls of print() fall within this second, none of them with any input from the
    // user before it.
    runFor(milliseconds(1000));
    EXPECT_EQ(dialogs, 0);
    ASSERT_TRUE(clickOn(GTK_WIDGET(view())));
    ASSERT_TRUE(runUntil(shown));
    // Another ten or so calls while the dialog is open, which must not bring a second.
    runFor(milliseconds(1000));
    EXPECT_EQ(dialogs, 1);
    ASSERT_TRUE(key("Escape", page_->printDialog()));
    EXPECT_TRUE(runUntil([&] { return !shown(); }));
    // The one click has been spent on the first dialog, so the calls after it closes bring no
    // other.
    runFor(milliseconds(1000));
    EXPECT_EQ(dialogs, 1);
    // And the user leaves the page as ever.
    ASSERT_TRUE(key("ctrl+w"));
    EXPECT_TRUE(runUntil([&] { return dismissed_; }, std::chrono::seconds(5)));
    // The list of toplevels outlives the test, and the handler writes to a local of this function.
    g_signal_handler_disconnect(gtk_window_get_toplevels(), watch);
}

TEST_F(PageBarTest, TheAddressSaysWhetherTheConnectionIsSecure) {
    pages_["/a"] = kLinks;
    open(server_.url("/a"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    auto* sign = page_->securityIcon();
    // Waited for, as the sign may appear a little after the load ends. The test server speaks
    // plain http, so the insecure sign is the one expected.
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_visible(sign); }));
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(sign)), "channel-insecure-symbolic");
    EXPECT_STREQ(gtk_widget_get_tooltip_text(sign), "连接不安全");
}

TEST_F(PageBarTest, TheRightClickMenuSpeaksChineseAndOpensNoWindow) {
    pages_["/a"] = kLinks;
    open(server_.url("/a"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    // Filled by findMenu below and valid while that menu exists. It has to be null before each
    // search, or the search would succeed at once with the menu found before.
    GtkWidget* menu = nullptr;
    // The engine's menu is a direct child of the view. The mapped check tells an open one from one
    // that was closed but is still attached.
    const auto findMenu = [&] {
        for (auto* child = gtk_widget_get_first_child(GTK_WIDGET(view())); child;
             child = gtk_widget_get_next_sibling(child))
            if (GTK_IS_POPOVER_MENU(child) && gtk_widget_get_mapped(child))
                menu = child;
        return menu != nullptr;
    };
    // On the link, where the engine offers its link items.
    button_ = 3;
    ASSERT_TRUE(clickLink());
    ASSERT_TRUE(runUntil(findMenu));
    std::vector<std::string> labels;
    menuLabels(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(menu)), labels);
    EXPECT_TRUE(has(labels, "打开链接"));
    EXPECT_TRUE(has(labels, "复制链接地址"));
    for (const auto& label : labels)
        EXPECT_EQ(label.find("New Window"), std::string::npos) << label;
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(menu); }));
    EXPECT_FALSE(dismissed_); // Escape closed the menu, not the page

    // Elsewhere on the page: back and reload in the shell's words.
    button_ = 1;
    // A real click on the link makes a history entry that back will go to, so the next menu has a
    // page to offer it for.
    ASSERT_TRUE(clickLink());
    ASSERT_TRUE(runUntil([&] { return uri() == server_.url("/b") && loaded(); }));
    // The second page has no link, so the middle of the view gives the menu of the plain page.
    ASSERT_TRUE(clickOn(GTK_WIDGET(view()), 3));
    menu = nullptr;
    ASSERT_TRUE(runUntil(findMenu));
    // menuLabels() adds to the list, so the labels of the first menu would otherwise count for the
    // second.
    labels.clear();
    menuLabels(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(menu)), labels);
    EXPECT_TRUE(has(labels, "后退"));
    EXPECT_TRUE(has(labels, "刷新"));
    ASSERT_TRUE(key("Escape"));
}

TEST_F(PageBarTest, TheFailurePanelsBrowserButtonOpensTheAddressThatFailed) {
    // A port the engine refuses to load: the view itself is left on
    // about:blank.
    const std::string failed = "http://127.0.0.1:9/courses?week=3";
    open(failed);
    ASSERT_TRUE(runUntil([&] { return page_->failurePanel() != nullptr; }));
    std::remove(handlerRecord().c_str());
    ASSERT_TRUE(clickOn(buttonLabelled(page_->failurePanel(), "用浏览器打开")));
    // The query has to arrive too. The view is on about:blank by now, so the address can only have
    // been kept from the failed load.
    EXPECT_TRUE(runUntil([&] { return readFile(handlerRecord()) == failed; }))
        << readFile(handlerRecord());
    // The menu's item on the same panel opens the same address.
    std::remove(handlerRecord().c_str());
    // Activated as an action, without opening the menu: what is tested is the address it takes,
    // not the click.
    ASSERT_TRUE(gtk_widget_activate_action(page_->widget(), "page.open-browser", nullptr));
    EXPECT_TRUE(runUntil([&] { return readFile(handlerRecord()) == failed; }))
        << readFile(handlerRecord());
}

} // namespace

// The private folders come first, since registerBrowser() builds its paths from AppDirs::data()
// and would otherwise write its entries among the user's own. It then runs before GTK starts, so
// the handler is in place before anything can ask for one.
int main(int argc, char** argv) {
    usePrivateDirectories();
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) { // listing needs no display
        registerBrowser();
        Stylesheet::adoptThemeVariant(); // as the program does
        gtk_init();
        adw_init();
        Stylesheet::install();
    }
    return RUN_ALL_TESTS();
}
