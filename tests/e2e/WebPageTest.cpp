// The in-app page over the real main page host in a real window: entry
// through the bridge, loading with the native cookies, fragment restoring,
// the failure panel with its retries, navigation and hand-offs to the
// system, and closing back to the main page as it was.

#include "FakeNetworkMonitor.h"
#include "HostWindow.h"
#include "PageScript.h"
#include "PageWindow.h"
#include "TestSupport.h"
#include "ViewRelease.h"
#include "Widgets.h"
#include "app/ShortcutList.h"
#include "app/WebViewController.h"
#include "app/WindowSnapshot.h"
#include "bridge/Bridge.h"
#include "cookies/CookieJar.h"
#include "cookies/NativeCookieStore.h"
#include "cookies/WebCookieCopy.h"
#include "net/Net.h"
#include "platform/AppDirs.h"
#include "platform/Signal.h"
#include "platform/UserAgent.h"
#include "shellkit/Stylesheet.h"
#include "shellkit/WebSession.h"
#include "webpage/LoadFailure.h"
#include "webpage/PageAddress.h"
#include "webpage/PageKeys.h"
#include "webpage/WebPageViewController.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace korvel;
using namespace korvel::test;
using Clock = std::chrono::steady_clock;

namespace {

// Where the test's own handler of a scheme writes the URI it was given.
std::string handlerRecord(const std::string& scheme) {
    return AppDirs::data() + "/" + scheme + "-handler-record";
}

// Desktop handlers for tel: links and for web addresses in the private data
// home, as the system would find installed ones.
void registerHandlers() {
    const auto apps = takeString(g_build_filename(g_get_user_data_dir(), "applications", nullptr));
    g_mkdir_with_parents(apps.c_str(), 0700);
    std::ofstream list(apps + "/mimeapps.list");
    list << "[Default Applications]\n";
    // Plain text files ("file") too: a web page must never get one opened.
    const std::pair<std::string, std::string> handlers[] = {
        {"tel", "x-scheme-handler/tel"}, {"http", "x-scheme-handler/http"}, {"file", "text/plain"}};
    for (const auto& [scheme, type] : handlers) {
        const auto id = "korvel-test-" + scheme + ".desktop";
        std::ofstream(apps + "/" + id)
            << "[Desktop Entry]\nType=Application\nName=" << scheme << " recorder\n"
            << "Exec=sh -c 'printf %%s \"$1\" > \"" << handlerRecord(scheme) << "\"' sh %u\n"
            << "MimeType=" << type << ";\nNoDisplay=true\n";
        list << type << "=" << id << "\n";
    }
}

struct Request {
    std::string path;
    std::string cookie;
    std::string agent;
    Clock::time_point at;
};

// Accepts connections on 127.0.0.1, reads each request, starts an answer
// and cuts the connection, noting when each request came. Connections the
// engine opens ahead of need and closes unused are not requests.
class DroppingServer {
  public:
    DroppingServer() : service_(GObjectPtr<GSocketService>::adopt(g_socket_service_new())) {
        port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_.get()), nullptr,
                                                    nullptr);
        incoming_ = connectSignal<&DroppingServer::onIncoming>(service_.get(), "incoming", this);
        g_socket_service_start(service_.get());
    }
    ~DroppingServer() { g_socket_service_stop(service_.get()); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    const std::vector<Clock::time_point>& requests() const { return *requests_; }

    gboolean onIncoming(GSocketConnection* connection, GObject*) {
        auto* client =
            new Client{GObjectPtr<GSocketConnection>::ref(connection), {}, {}, requests_};
        client->read();
        return TRUE;
    }

  private:
    using Times = std::vector<Clock::time_point>;
    struct Client {
        GObjectPtr<GSocketConnection> connection;
        std::string request;
        char buffer[4096];
        std::shared_ptr<Times> requests; // outlives the server if need be

        GIOStream* stream() const { return G_IO_STREAM(connection.get()); }
        void read() {
            g_input_stream_read_async(g_io_stream_get_input_stream(stream()), buffer, sizeof buffer,
                                      G_PRIORITY_DEFAULT, nullptr, &Client::got, this);
        }
        static void got(GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Client> self(static_cast<Client*>(data));
            const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
            if (n <= 0) {
                g_io_stream_close(self->stream(), nullptr, nullptr);
                return;
            }
            self->request.append(self->buffer, static_cast<size_t>(n));
            if (self->request.find("\r\n\r\n") == std::string::npos) {
                self.release()->read();
                return;
            }
            self->requests->push_back(Clock::now());
            const std::string cut = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                    "Content-Length: 5000\r\n\r\n<p>cut";
            g_output_stream_write_all(g_io_stream_get_output_stream(self->stream()), cut.data(),
                                      cut.size(), nullptr, nullptr, nullptr);
            g_io_stream_close(self->stream(), nullptr, nullptr);
        }
    };

    GObjectPtr<GSocketService> service_;
    guint16 port_ = 0;
    std::shared_ptr<Times> requests_ = std::make_shared<Times>();
    SignalConnection incoming_;
};

// A self-signed certificate for 127.0.0.1 that nothing trusts.
constexpr const char* kUntrustedPem = R"(-----BEGIN CERTIFICATE-----
MIIBjzCCATagAwIBAgIUd7mNtZ/GpQvzZNrWZ8ESGQSsVgkwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNjAzMDE0OFoYDzIxMjYxMTIy
MDMwMTQ4WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAASZRzgwJhnqz3Mv/r05CqZKYdIJ8VzuoVDlWFg6OQHEtRReLEByxiAb
7orexeJ7HmkNMskNxb7AQWjTiKwgp12Io2QwYjAdBgNVHQ4EFgQUDmjd6Vu6dHG5
nuBzxqGbJ+N94V8wHwYDVR0jBBgwFoAUDmjd6Vu6dHG5nuBzxqGbJ+N94V8wDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0cAMEQC
IE6VahN85e3x/YUsqdp0xHMY4G20+cQDWZkBoxbe++rjAiBpFW7KCtqtNXobkkjy
yP6J3R61Fvm3P4jeGUYjn78Wuw==
-----END CERTIFICATE-----
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgH7lOn4Ci8lXKDxgj
oek5Kjs8dTvcQQEZFtdMYzohi/GhRANCAASZRzgwJhnqz3Mv/r05CqZKYdIJ8Vzu
oVDlWFg6OQHEtRReLEByxiAb7orexeJ7HmkNMskNxb7AQWjTiKwgp12I
-----END PRIVATE KEY-----
)";

using Texts = std::vector<std::string>;

// How light the window draws the point (x, y) of `widget`: the mean of
// red, green and blue, 0…255; -1 when it cannot tell.
// What GTK_THEME asked for when the tests started, if anything.
std::string askedTheme;

int lightnessAt(GtkWidget* widget, int x, int y) {
    auto* window = GTK_WIDGET(gtk_widget_get_root(widget));
    const int w = gtk_widget_get_width(window), h = gtk_widget_get_height(window);
    graphene_point_t at;
    const graphene_point_t from = GRAPHENE_POINT_INIT(float(x), float(y));
    if (!gtk_widget_compute_point(widget, window, &from, &at) || at.x < 0 || at.y < 0 ||
        at.x >= w || at.y >= h)
        return -1;
    auto paintable = GObjectPtr<GdkPaintable>::adopt(gtk_widget_paintable_new(window));
    auto* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), snapshot, w, h);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node)
        return -1;
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    auto texture = GObjectPtr<GdkTexture>::adopt(gsk_renderer_render_texture(
        gtk_native_get_renderer(gtk_widget_get_native(window)), node, &area));
    gsk_render_node_unref(node);
    std::vector<guchar> pixels(size_t(w) * size_t(h) * 4);
    gdk_texture_download(texture.get(), pixels.data(), size_t(w) * 4);
    const guchar* p = &pixels[(size_t(at.y) * size_t(w) + size_t(at.x)) * 4]; // BGRA
    return (p[0] + p[1] + p[2]) / 3;
}

// A key as GTK names it, whichever way it was written.
std::string keyName(guint keyval, GdkModifierType modifiers) {
    return takeString(gtk_accelerator_name(keyval, modifiers));
}

// Each key the page's shortcut controllers on `root` take, and the action
// it names.
std::map<std::string, std::string> answeredKeys(GtkWidget* root) {
    std::map<std::string, std::string> out;
    auto controllers = GObjectPtr<GListModel>::adopt(gtk_widget_observe_controllers(root));
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        auto c = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
        if (!GTK_IS_SHORTCUT_CONTROLLER(c.get()))
            continue;
        auto* list = G_LIST_MODEL(c.get());
        for (guint j = 0; j < g_list_model_get_n_items(list); ++j) {
            auto shortcut =
                GObjectPtr<GtkShortcut>::adopt(GTK_SHORTCUT(g_list_model_get_item(list, j)));
            auto* trigger = gtk_shortcut_get_trigger(shortcut.get());
            auto* action = gtk_shortcut_get_action(shortcut.get());
            if (GTK_IS_KEYVAL_TRIGGER(trigger) && GTK_IS_NAMED_ACTION(action))
                out[keyName(gtk_keyval_trigger_get_keyval(GTK_KEYVAL_TRIGGER(trigger)),
                            gtk_keyval_trigger_get_modifiers(GTK_KEYVAL_TRIGGER(trigger)))] =
                    gtk_named_action_get_action_name(GTK_NAMED_ACTION(action));
        }
    }
    return out;
}

// The keys a shortcuts window lists under the heading `group`.
std::set<std::string> listedKeys(GtkWidget* widget, const std::string& group,
                                 bool inGroup = false) {
    std::set<std::string> out;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GTK_IS_SHORTCUTS_GROUP(widget)) {
        char* title = nullptr;
        g_object_get(widget, "title", &title, nullptr);
        inGroup = takeString(title) == group;
    }
    if (inGroup && GTK_IS_SHORTCUTS_SHORTCUT(widget)) {
        char* accelerator = nullptr;
        g_object_get(widget, "accelerator", &accelerator, nullptr);
        std::istringstream keys(takeString(accelerator));
        for (std::string key; keys >> key;) {
            guint keyval = 0;
            GdkModifierType modifiers = GdkModifierType(0);
            EXPECT_TRUE(gtk_accelerator_parse(key.c_str(), &keyval, &modifiers)) << key;
            out.insert(keyName(keyval, modifiers));
        }
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    for (auto* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        out.merge(listedKeys(child, group, inGroup));
    return out;
}

struct CookieWatch {
    void onChanged() {
        if (!first)
            first = Clock::now();
    }
    std::optional<Clock::time_point> first;
};

class WebPageTest : public ::testing::Test {
  protected:
    ViewsReleased released_; // first, so it checks after the rest has gone
    void SetUp() override {
        store_ = &NativeCookieStore::initShared(AppDirs::data() + "/cookies.sqlite");
        jar().clearAll();
        NetConfig config;
        config.baseUrl = server_.url("");
        config.cookieJar = store_->jar();
        net_ = std::make_shared<Net>(std::move(config));
        dir_.write("web/index.html",
                   "<!doctype html><meta charset=utf-8><body style='height:3000px'>"
                   "<p>main page</p><script>window.state = 1;</script>");
        WebViewController::Options options;
        options.pageCandidates = {dir_.path() + "/web"};
        host_ = WebViewController::create(net_, std::move(options)); // the system's handlers
        ASSERT_TRUE(window_ = showInWindow(*host_, 390, 844));
    }

    void TearDown() override { closeWindow(host_, window_); }

    CookieJar jar() const { return CookieJar(store_->jar()); }
    std::string eval(const std::string& script) { return evalJson(host_->webView(), script); }
    WebPageViewController* page() const { return host_->presentedPage(); }
    std::string pageEval(const std::string& script) {
        return page() ? evalJson(page()->webView(), script) : "";
    }
    std::string pageUri() const {
        const char* uri = page() ? webkit_web_view_get_uri(page()->webView()) : nullptr;
        return uri ? uri : "";
    }

    // Asks for the page as the bundled page would, and gives the answer.
    // Opens `site` in the page, waits for the whole cookie copy, closes the
    // page; gives how many cookies it copied.
    size_t openCopyAndClose(const std::string& site) {
        auto& copy = WebCookieCopy::shared();
        const auto before = copy.copies();
        EXPECT_EQ(openWeb(site), R"("")");
        EXPECT_TRUE(runUntil([&] { return loaded() && copy.idle(); }));
        EXPECT_TRUE(gtk_widget_activate_action(page()->widget(), "page.close", nullptr));
        EXPECT_TRUE(runUntil([&] { return page() == nullptr; }));
        return copy.copies() - before;
    }

    std::string openWeb(const std::string& url, const std::string& title = "") {
        auto answer = eval("Android.openWeb(" + nlohmann::json(url).dump() + ", " +
                           nlohmann::json(title).dump() + ")");
        if (page())
            watchView(page()->webView(), "the in-app page");
        return answer;
    }
    bool loaded() {
        return page() && !webkit_web_view_is_loading(page()->webView()) && !pageUri().empty();
    }

    // Saves a picture of the window when KORVEL_SCREENSHOT_DIR is set.
    void screenshot(const std::string& name, bool withContent, GtkWindow* window = nullptr) {
        const char* dir = g_getenv("KORVEL_SCREENSHOT_DIR");
        if (!dir)
            return;
        runFor(std::chrono::milliseconds(400));
        bool done = false;
        WindowSnapshot::save(
            GTK_WIDGET(window ? window : window_), withContent ? page()->webView() : nullptr,
            std::string(dir) + "/" + name + ".png", [&done](const std::string& error) {
                EXPECT_EQ(error, "");
                done = true;
            });
        ASSERT_TRUE(runUntil([&] { return done; }));
    }

    void resize(int width, int height) {
        gtk_window_set_default_size(window_, width, height);
        runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(window_)) == width; },
                 std::chrono::seconds(3));
    }

    std::vector<Request> requests_;
    std::string body_ = "<!doctype html><title>own title</title><p>hello";
    LocalServer server_{[this](SoupServerMessage* msg, const char* path) {
        auto* headers = soup_server_message_get_request_headers(msg);
        const char* cookie = soup_message_headers_get_one(headers, "Cookie");
        const char* agent = soup_message_headers_get_one(headers, "User-Agent");
        requests_.push_back({path, cookie ? cookie : "", agent ? agent : "", Clock::now()});
        std::string body = body_;
        if (g_str_equal(path, "/away")) { // to an address no page can show
            soup_server_message_set_redirect(msg, 302, "korvel-nothing:here");
            return;
        }
        if (g_str_has_prefix(path, "/app/"))
            body = "<!doctype html><meta charset=utf-8><p>app<script>"
                   "location.hash = '#/home';"
                   "setTimeout(function () { location.hash = '#/home'; }, 1000);"
                   "</script>";
        else if (g_str_equal(path, "/links"))
            body = "<!doctype html><meta charset=utf-8>"
                   "<a id=blank target=_blank href='/second'>second</a>"
                   "<a id=tel href='tel:+86-10-1234'>call</a>"
                   "<button id=close onclick='window.close()'>close</button>";
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, body.data(),
                                         body.size());
    }};

    NativeCookieStore* store_ = nullptr;
    TempDir dir_;
    std::shared_ptr<Net> net_;
    std::shared_ptr<WebViewController> host_;
    GtkWindow* window_ = nullptr;
};

TEST_F(WebPageTest, OpensWithTheNativeCookiesAndTheShellsAgentOnePageAtATime) {
    const auto site = server_.url("/");
    // Enough cookies that a load started before the last copy would miss some.
    std::vector<std::string> pairs;
    for (int i = 0; i < 400; ++i) {
        const auto name = "c" + std::to_string(i);
        ASSERT_EQ(jar().putWebCookie("https://host" + std::to_string(i) + ".example/", name, "x"),
                  "ok");
        if (i % 10 != 0)
            continue;
        ASSERT_EQ(jar().putWebCookie(site, name, "v" + std::to_string(i)), "ok");
        pairs.push_back(name + "=v" + std::to_string(i));
    }
    ASSERT_EQ(jar().putWebCookie("https://elsewhere.example/", "far", "away"), "ok");

    EXPECT_EQ(openWeb("HTTP://127.0.0.1/"), R"("fail: 不是 http/https")");
    EXPECT_EQ(openWeb("tel:123"), R"("fail: 不是 http/https")");
    // The site's cookies are copied before the load (its request carries
    // them all), the others once it has loaded.
    CookieWatch watch;
    auto changes = connectSignal<&CookieWatch::onChanged>(
        webkit_network_session_get_cookie_manager(WebSession::shared()), "changed", &watch);
    EXPECT_EQ(openWeb(" \n" + server_.url("/first") + " \n"), R"("")");
    ASSERT_TRUE(runUntil([&] { return !requests_.empty() && loaded(); }));
    ASSERT_TRUE(watch.first);
    EXPECT_LT(*watch.first, requests_.front().at);
    auto* shown = page();

    // One request, carrying every cookie of the site and the shell's agent.
    const auto& first = requests_.front();
    EXPECT_EQ(first.path, "/first");
    for (const auto& pair : pairs)
        EXPECT_NE((" " + first.cookie + ";").find(" " + pair + ";"), std::string::npos)
            << pair << " in " << first.cookie;
    EXPECT_EQ(first.agent, std::string(kUserAgent));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shown->titleLabel())), "127.0.0.1");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shown->urlLabel())),
                 server_.url("/first").substr(7).c_str());
    EXPECT_TRUE(gtk_widget_get_visible(shown->urlLabel()));
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(shown->progressLine())), 1.0);
    EXPECT_TRUE(gtk_widget_has_css_class(shown->progressLine(), "korvel-page-progress-done"));

    // Cookies of other sites went into the web views' store as well.
    ASSERT_TRUE(runUntil([] { return WebCookieCopy::shared().idle(); }));
    bool listed = false;
    std::string far;
    webkit_cookie_manager_get_cookies(
        webkit_network_session_get_cookie_manager(WebSession::shared()),
        "https://elsewhere.example/", nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<std::pair<bool*, std::string*>*>(data);
            GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                   result, nullptr);
            for (GList* l = list; l; l = l->next)
                *self->second += soup_cookie_get_name(static_cast<SoupCookie*>(l->data));
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            *self->first = true;
        },
        new std::pair<bool*, std::string*>(&listed, &far));
    ASSERT_TRUE(runUntil([&] { return listed; }));
    EXPECT_EQ(far, "far");

    // No bridge in the page.
    EXPECT_EQ(pageEval("typeof window.Android"), R"("undefined")");
    EXPECT_EQ(pageEval("typeof (window.webkit && window.webkit.messageHandlers && "
                       "window.webkit.messageHandlers.kvl)"),
              R"("undefined")");
    // A prompt is the site's question to the user, not a call: it asks on
    // the sheet, and cancelled it answers null.
    pageEval("setTimeout(function () { window.asked = window.prompt('kvl:openApp'); }, 0); 0");
    ASSERT_TRUE(runUntil([&] { return shown->sheet() != nullptr; }));
    EXPECT_EQ(textsIn(shown->sheet())[0], "kvl:openApp");
    g_signal_emit_by_name(buttonLabelled(shown->sheet(), "取消"), "clicked");
    EXPECT_TRUE(runUntil([&] { return pageEval("window.asked === null") == "true"; }));

    screenshot("page-390x844", true);
    resize(1280, 800);
    screenshot("page-1280x800", true);

    // A second page while one is shown: answered, and nothing happens.
    EXPECT_EQ(openWeb(server_.url("/second")), R"("")");
    runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(page(), shown);
    EXPECT_EQ(requests_.size(), 1u);
}

// Every live native cookie reaches the web views' store; a cookie changed
// natively between two opens is copied again, an unchanged one is not, and
// one that expired natively never replaces the web views' live one.
TEST_F(WebPageTest, CopiesWhatChangedSinceTheLastOpenAndNothingElse) {
    const auto site = server_.url("/copy");
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(jar().putWebCookie("https://copy" + std::to_string(i % 5) + ".example/",
                                     "copy" + std::to_string(i), "v" + std::to_string(i)),
                  "ok");
    ASSERT_EQ(jar().putWebCookie(site, "copy-own", "1"), "ok");
    ASSERT_EQ(jar().putCookie(site, "copy-session", "s", "", ""), "ok");
    ASSERT_EQ(jar().putWebCookie("https://copy.example/", "copy-gone", "live"), "ok");

    // What the web views' store holds, by name and domain.
    const auto webStore = [] {
        std::map<std::pair<std::string, std::string>, std::string> out;
        bool listed = false;
        webkit_cookie_manager_get_all_cookies(
            webkit_network_session_get_cookie_manager(WebSession::shared()), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* self = static_cast<
                    std::pair<bool*, std::map<std::pair<std::string, std::string>, std::string>*>*>(
                    data);
                GList* list = webkit_cookie_manager_get_all_cookies_finish(
                    WEBKIT_COOKIE_MANAGER(source), result, nullptr);
                for (GList* l = list; l; l = l->next) {
                    auto* c = static_cast<SoupCookie*>(l->data);
                    (*self->second)[{soup_cookie_get_name(c), soup_cookie_get_domain(c)}] =
                        soup_cookie_get_value(c);
                }
                g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                *self->first = true;
                delete self;
            },
            new std::pair<bool*, std::map<std::pair<std::string, std::string>, std::string>*>(
                &listed, &out));
        EXPECT_TRUE(runUntil([&] { return listed; }));
        return out;
    };
    const auto open = [&] { return openCopyAndClose(site); };

    open();
    auto web = webStore();
    for (const auto& c : jar().all())
        EXPECT_EQ((web[{c.name, c.domain}]), c.value) << c.name << " of " << c.domain;

    // One value changed, one cookie expired (still listed by the jar until
    // something asks for it), the rest as they were.
    ASSERT_EQ(jar().putWebCookie("https://copy2.example/", "copy7", "changed"), "ok");
    {
        const auto guard = NativeCookieStore::lock();
        soup_cookie_jar_add_cookie(store_->jar(),
                                   soup_cookie_new("copy-gone", "short", "copy.example", "/", 1));
    }
    g_usleep(1'100'000);
    EXPECT_EQ(open(), 1u);
    web = webStore();
    EXPECT_EQ((web[{"copy7", "copy2.example"}]), "changed");
    EXPECT_EQ((web[{"copy-gone", "copy.example"}]), "live");

    // Nothing changed: nothing copied.
    EXPECT_EQ(open(), 0u);
}

// A new run asks the web views' store what it holds, session cookies too,
// and copies only what the store lacks.
TEST_F(WebPageTest, ANewRunCopiesOnlyWhatTheWebViewsStoreLacks) {
    auto& copy = WebCookieCopy::shared();
    const auto site = server_.url("/learn");
    ASSERT_EQ(jar().putWebCookie(site, "learn-kept", "1"), "ok");
    ASSERT_EQ(jar().putCookie(site, "learn-session", "s", "", ""), "ok");
    const auto open = [&] { return openCopyAndClose(site); };
    open();

    copy.forget();
    copy.prepare();
    ASSERT_TRUE(runUntil([&] { return copy.idle(); }));
    ASSERT_EQ(jar().putWebCookie(site, "learn-new", "2"), "ok");
    EXPECT_EQ(open(), 1u);
}

// Both pages' views are made alike: one settings object for both, on the
// one session, so a setting cannot drift between them.
TEST_F(WebPageTest, IsMadeWithTheMainPagesSettingsOnItsSession) {
    EXPECT_EQ(openWeb(server_.url("/first")), R"("")");
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    auto* main = host_->webView();
    auto* shown = page()->webView();
    EXPECT_EQ(webkit_web_view_get_settings(shown), webkit_web_view_get_settings(main));
    EXPECT_EQ(webkit_web_view_get_network_session(shown),
              webkit_web_view_get_network_session(main));
    EXPECT_NE(webkit_web_view_get_user_content_manager(shown),
              webkit_web_view_get_user_content_manager(main));
}

TEST_F(WebPageTest, AHugeTitleIsCutBeforeTheBarShowsIt) {
    // Opening a page costs the window something whatever its title: the
    // same with a short one first, for comparison.
    const auto open = [&](const std::string& title) {
        StallMeter meter;
        EXPECT_EQ(eval("Android.openWeb(" + nlohmann::json(server_.url("/first")).dump() + ", " +
                       title + ")"),
                  R"("")");
        EXPECT_TRUE(runUntil([&] { return loaded(); }));
        return meter.longestMs();
    };
    const double plain = open("'成绩'");
    ASSERT_TRUE(gtk_widget_activate_action(page()->widget(), "page.close", nullptr));
    ASSERT_TRUE(runUntil([&] { return page() == nullptr; }));
    const double huge = open("'T'.repeat(10 * 1024 * 1024)");
    std::printf("longest main-thread stall while a page opens: %.1f ms with a short title, "
                "%.1f ms with a 10 MiB one\n",
                plain, huge);
    const std::string shown = gtk_label_get_text(GTK_LABEL(page()->titleLabel()));
    EXPECT_EQ(shown, std::string(PageAddress::kMaxTitleCharacters, 'T') + "…");
}

TEST_F(WebPageTest, ClosingReturnsTheMainPageAsItWas) {
    eval("window.scrollTo(0, 700); window.state = 42; 0");
    ASSERT_TRUE(runUntil([&] { return eval("window.scrollY") == "700"; }));
    ASSERT_EQ(openWeb(server_.url("/first"), "标题"), R"("")");
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(page()->titleLabel())), "标题");
    const GWeakPtr<WebKitWebView> view(page()->webView());

    // Escape, Ctrl+W and the close button all end up here.
    ASSERT_TRUE(gtk_widget_activate_action(page()->widget(), "page.close", nullptr));
    ASSERT_TRUE(runUntil([&] { return page() == nullptr; }));
    EXPECT_TRUE(runUntil([&] { return !view.lock(); })) << "the page's view was never released";
    EXPECT_EQ(eval("window.scrollY"), "700");
    EXPECT_EQ(eval("window.state"), "42");
    // A new page may come, shown after the answer rather than during it.
    EXPECT_EQ(host_->bridge().dispatch("openWeb", {" https://127.0.0.1:1/", ""}), "");
    EXPECT_EQ(page(), nullptr);
    ASSERT_TRUE(runUntil([&] { return page() != nullptr; }));
    EXPECT_EQ(page()->startUrl(), "https://127.0.0.1:1/");

    // Without a host there is nowhere to show a page.
    Bridge orphan(net_, {});
    EXPECT_EQ(orphan.dispatch("openWeb", {"https://example.com/", ""}), "fail: 界面还没准备好");
    EXPECT_EQ(orphan.dispatch("openWeb", {"ftp://example.com/", ""}), "fail: 不是 http/https");
}

TEST_F(WebPageTest, RestoresTheStartFragmentUntilTheUserTouchesThePage) {
    ASSERT_EQ(openWeb(server_.url("/app/#/grades")), R"("")");
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    // The site moved to #/home at once and again after a second; restoring
    // at 0.55 s and 1.6 s brings the route back both times.
    runFor(std::chrono::milliseconds(2300));
    EXPECT_EQ(pageEval("location.hash"), R"("#/grades")");

    // After a press on the content the site's own move stands.
    page()->refresh();
    ASSERT_TRUE(runUntil([&] { return pageEval("location.hash") == R"("#/home")"; }));
    ASSERT_TRUE(runUntil([&] { return pageEval("location.hash") == R"("#/grades")"; },
                         std::chrono::seconds(2)));
    GtkEventController* probe = nullptr;
    auto controllers = GObjectPtr<GListModel>::adopt(
        gtk_widget_observe_controllers(GTK_WIDGET(page()->webView())));
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        auto c = GObjectPtr<GtkEventController>::adopt(
            GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers.get(), i)));
        if (GTK_IS_GESTURE_CLICK(c.get()) &&
            g_strcmp0(gtk_event_controller_get_name(c.get()), "korvel-touch-probe") == 0)
            probe = c.get();
    }
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(gtk_event_controller_get_propagation_phase(probe), GTK_PHASE_CAPTURE);
    g_signal_emit_by_name(probe, "pressed", 1, 20.0, 20.0);
    runFor(std::chrono::milliseconds(3300));
    EXPECT_EQ(pageEval("location.hash"), R"("#/home")");
}

TEST_F(WebPageTest, NewWindowsOpenInThePageAndBackReturns) {
    ASSERT_EQ(openWeb(server_.url("/links")), R"("")");
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    pageEval("document.getElementById('blank').click(); 0");
    ASSERT_TRUE(runUntil([&] { return pageUri() == server_.url("/second") && loaded(); }));
    // Alt+Left, the mouse's back button and the edge drag all come here.
    ASSERT_TRUE(gtk_widget_activate_action(page()->widget(), "page.back", nullptr));
    ASSERT_TRUE(runUntil([&] { return pageUri() == server_.url("/links") && loaded(); }));

    // A drag from the left edge goes back too; one from further in is the page's.
    pageEval("document.getElementById('blank').click(); 0");
    ASSERT_TRUE(runUntil([&] { return pageUri() == server_.url("/second") && loaded(); }));
    GtkGesture* drag = nullptr;
    auto* content = gtk_widget_get_parent(GTK_WIDGET(page()->webView()));
    auto controllers = GObjectPtr<GListModel>::adopt(gtk_widget_observe_controllers(content));
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        auto c = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
        if (GTK_IS_GESTURE_DRAG(c.get()))
            drag = GTK_GESTURE(c.get());
    }
    ASSERT_NE(drag, nullptr);
    g_signal_emit_by_name(drag, "drag-begin", 200.0, 300.0);
    g_signal_emit_by_name(drag, "drag-end", 150.0, 5.0);
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(pageUri(), server_.url("/second"));
    g_signal_emit_by_name(drag, "drag-begin", 4.0, 300.0);
    g_signal_emit_by_name(drag, "drag-end", 150.0, 5.0);
    ASSERT_TRUE(runUntil([&] { return pageUri() == server_.url("/links") && loaded(); }));

    // A script's window replaces the page with a plain request.
    pageEval("window.open('/third?x=1', 'w'); 0");
    ASSERT_TRUE(runUntil([&] { return pageUri() == server_.url("/third?x=1") && loaded(); }));
    ASSERT_TRUE(gtk_widget_activate_action(page()->widget(), "page.back", nullptr));
    ASSERT_TRUE(runUntil([&] { return pageUri() == server_.url("/links") && loaded(); }));
    ASSERT_TRUE(gtk_widget_activate_action(page()->widget(), "page.back", nullptr));
    ASSERT_TRUE(gtk_widget_activate_action(page()->widget(), "page.back", nullptr));
    EXPECT_TRUE(runUntil([&] { return page() == nullptr; })); // the first page: back closes
}

TEST_F(WebPageTest, HandsOtherSchemesToTheSystemAndClosesWithTheWindow) {
    std::remove(handlerRecord("tel").c_str());
    ASSERT_EQ(openWeb(server_.url("/links")), R"("")");
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    const auto before = requests_.size();
    // A local file chosen by the web page is refused, not opened.
    const auto local = AppDirs::data() + "/local.txt";
    std::ofstream(local) << "local";
    std::remove(handlerRecord("file").c_str());
    pageEval("window.open('file://" + local + "'); location.href = 'file://" + local + "'; 0");
    runFor(std::chrono::milliseconds(300));
    pageEval("document.getElementById('tel').click(); 0");
    EXPECT_TRUE(runUntil([&] { return readFile(handlerRecord("tel")) == "tel:+86-10-1234"; }))
        << readFile(handlerRecord("tel"));
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(readFile(handlerRecord("file")), "");
    EXPECT_EQ(pageUri(), server_.url("/links"));
    EXPECT_EQ(requests_.size(), before);
    EXPECT_EQ(page()->failurePanel(), nullptr);

    pageEval("document.getElementById('close').click(); 0");
    EXPECT_TRUE(runUntil([&] { return page() == nullptr; }));
}

TEST_F(WebPageTest, RetriesTwiceOnScheduleThenShowsTheFinalPanel) {
    DroppingServer dropping;
    ASSERT_EQ(openWeb(dropping.url("/x")), R"("")");
    ASSERT_TRUE(runUntil([&] { return page() && page()->failurePanel(); }));
    EXPECT_EQ(textsIn(page()->failurePanel()), (Texts{"正在重新连接", "网络不太稳定，稍等一下。"}));
    // Under the texts, which page it was.
    const Texts final = {"这个网站暂时没连上", "可能是网络不太稳定。",
                         PageAddress::shortUrl(dropping.url("/x")), "再试一次", "用浏览器打开"};
    ASSERT_TRUE(runUntil([&] { return textsIn(page()->failurePanel()) == final; },
                         std::chrono::seconds(12)));
    runFor(std::chrono::milliseconds(500)); // nothing more comes
    const auto& attempts = dropping.requests();
    ASSERT_EQ(attempts.size(), 3u);
    using std::chrono::milliseconds;
    const auto pause = [&](size_t i) {
        return std::chrono::duration_cast<milliseconds>(attempts[i + 1] - attempts[i]).count();
    };
    EXPECT_NEAR(pause(0), 1500, 400);
    EXPECT_NEAR(pause(1), 4000, 400);
    EXPECT_TRUE(gtk_widget_get_visible(page()->titleLabel())); // the bar stays usable

    screenshot("failure-390x844", false);
    resize(1280, 800);
    screenshot("failure-1280x800", false);

    // "用浏览器打开" hands the address to the system's browser; the panel stays.
    std::remove(handlerRecord("http").c_str());
    g_signal_emit_by_name(buttonLabelled(page()->failurePanel(), "用浏览器打开"), "clicked");
    EXPECT_TRUE(runUntil([&] { return readFile(handlerRecord("http")) == dropping.url("/x"); }))
        << readFile(handlerRecord("http"));
    EXPECT_EQ(textsIn(page()->failurePanel()), final);

    // "再试一次" starts over, with two automatic retries again.
    g_signal_emit_by_name(buttonLabelled(page()->failurePanel(), "再试一次"), "clicked");
    ASSERT_TRUE(runUntil([&] { return dropping.requests().size() == 4; }));
    ASSERT_TRUE(runUntil([&] {
        return page()->failurePanel() && textsIn(page()->failurePanel())[0] == "正在重新连接";
    }));
}

TEST_F(WebPageTest, AnUntrustedCertificateFailsAtOnceWithItsMessage) {
    GErrorPtr error;
    auto certificate = GObjectPtr<GTlsCertificate>::adopt(
        g_tls_certificate_new_from_pem(kUntrustedPem, -1, GErrorOut(error)));
    ASSERT_TRUE(certificate) << error->message;
    auto server = GObjectPtr<SoupServer>::adopt(
        soup_server_new("tls-certificate", certificate.get(), nullptr));
    int served = 0;
    soup_server_add_handler(
        server.get(), nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer count) {
            ++*static_cast<int*>(count);
            soup_server_message_set_status(msg, 200, nullptr);
        },
        &served, nullptr);
    ASSERT_TRUE(
        soup_server_listen_local(server.get(), 0,
                                 static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_HTTPS |
                                                                      SOUP_SERVER_LISTEN_IPV4_ONLY),
                                 GErrorOut(error)))
        << error->message;
    GSList* uris = soup_server_get_uris(server.get());
    const auto url =
        "https://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) +
        "/login";
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

    ASSERT_EQ(openWeb(url), R"("")");
    ASSERT_TRUE(runUntil([&] { return page() && page()->failurePanel(); }));
    const Texts final = {"这个网站暂时没连上", "这个网站的安全证书有问题，先别在这里输入账号密码。",
                         PageAddress::shortUrl(url), "再试一次", "用浏览器打开"};
    EXPECT_EQ(textsIn(page()->failurePanel()), final); // no reconnecting first
    runFor(std::chrono::milliseconds(2000));
    EXPECT_EQ(textsIn(page()->failurePanel()), final); // and no retry after
    EXPECT_EQ(served, 0);
    soup_server_disconnect(server.get());
}

TEST_F(WebPageTest, KeysButtonsAndScriptPanels) {
    ASSERT_EQ(openWeb(server_.url("/links")), R"("")");
    ASSERT_TRUE(runUntil([&] { return loaded(); }));

    // The keys: taken ahead of the page as browsers do, but Escape only
    // when the page leaves it alone.
    std::map<std::string, std::string> ahead, after;
    auto controllers =
        GObjectPtr<GListModel>::adopt(gtk_widget_observe_controllers(page()->widget()));
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        auto c = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
        if (!GTK_IS_SHORTCUT_CONTROLLER(c.get()))
            continue;
        auto& keys = gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(c.get())) ==
                             GTK_PHASE_CAPTURE
                         ? ahead
                         : after;
        auto* list = G_LIST_MODEL(c.get());
        for (guint j = 0; j < g_list_model_get_n_items(list); ++j) {
            auto shortcut =
                GObjectPtr<GtkShortcut>::adopt(GTK_SHORTCUT(g_list_model_get_item(list, j)));
            const auto trigger = takeString(
                gtk_shortcut_trigger_to_string(gtk_shortcut_get_trigger(shortcut.get())));
            auto* action = gtk_shortcut_get_action(shortcut.get());
            if (GTK_IS_NAMED_ACTION(action))
                keys[trigger] = gtk_named_action_get_action_name(GTK_NAMED_ACTION(action));
        }
    }
    EXPECT_EQ(ahead,
              (std::map<std::string, std::string>{{"<Control>w", "page.close"},
                                                  {"F5", "page.refresh"},
                                                  {"<Control>r", "page.refresh"},
                                                  {"<Alt>Left", "page.back"},
                                                  {"<Alt>Right", "page.go-forward"},
                                                  {"<Control>f", "page.find"},
                                                  {"F3", "page.find-next"},
                                                  {"<Shift>F3", "page.find-previous"},
                                                  {"<Control>g", "page.find-next"},
                                                  {"<Shift><Control>g", "page.find-previous"},
                                                  {"<Control>p", "page.print"},
                                                  {"<Control>plus", "page.zoom-in"},
                                                  {"<Control>equal", "page.zoom-in"},
                                                  {"<Control>KP_Add", "page.zoom-in"},
                                                  {"<Control>minus", "page.zoom-out"},
                                                  {"<Control>KP_Subtract", "page.zoom-out"},
                                                  {"<Control>0", "page.zoom-reset"},
                                                  {"<Control>KP_0", "page.zoom-reset"}}));
    // Escape stops a load, then closes the find bar, then the page.
    EXPECT_EQ(after, (std::map<std::string, std::string>{{"Escape", "page.escape"}}));

    // Tab goes from "关闭" to the refresh button.
    auto* closeButton = buttonLabelled(page()->widget(), "关闭");
    ASSERT_NE(closeButton, nullptr);
    ASSERT_TRUE(gtk_widget_grab_focus(closeButton));
    gtk_widget_child_focus(GTK_WIDGET(window_), GTK_DIR_TAB_FORWARD);
    auto* focus = gtk_window_get_focus(window_);
    ASSERT_TRUE(focus && GTK_IS_BUTTON(focus));
    EXPECT_STREQ(gtk_widget_get_tooltip_text(focus), "刷新");

    // Alerts and confirmations over the page, under its bar.
    pageEval("window.answers = []; setTimeout(function () {"
             "  alert('注意'); window.answers.push(confirm('继续？')); }, 0); 0");
    ASSERT_TRUE(runUntil([&] { return page()->sheet() != nullptr; }));
    EXPECT_EQ(textsIn(page()->sheet()), (Texts{"注意", "好"}));
    EXPECT_EQ(findPanel(), nullptr); // no window of its own
    // The view cannot draw while its page waits for the answer: the window only.
    screenshot("alert-390x844", false);
    g_signal_emit_by_name(buttonLabelled(page()->sheet(), "好"), "clicked");
    const Texts question{"继续？", "取消", "确定"};
    ASSERT_TRUE(runUntil([&] { return textsIn(page()->sheet()) == question; }));
    g_signal_emit_by_name(buttonLabelled(page()->sheet(), "确定"), "clicked");
    EXPECT_TRUE(runUntil([&] { return pageEval("window.answers") == "[true]"; }));
}

TEST_F(WebPageTest, TheShortcutsWindowListsTheKeysThePageAnswers) {
    ASSERT_EQ(openWeb(server_.url("/links")), R"("")");
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    const auto answered = answeredKeys(page()->widget());
    ASSERT_FALSE(answered.empty());

    // The window the shell shows for F1, built from its own definition.
    auto builder = GObjectPtr<GtkBuilder>::adopt(
        gtk_builder_new_from_string(ShortcutList::builderXml(false).c_str(), -1));
    auto* shortcuts = GTK_WIDGET(gtk_builder_get_object(builder.get(), "shortcuts"));
    ASSERT_NE(shortcuts, nullptr);
    const auto listed = listedKeys(shortcuts, std::string(PageKeys::kGroupTitle));
    gtk_window_destroy(GTK_WINDOW(shortcuts));

    // Every key the window lists, the page answers.
    for (const auto& key : listed)
        EXPECT_EQ(answered.count(key), 1u) << key << " is listed but the page does not answer it";
    // Every action the page's keys reach has a key listed, and a key left
    // out of the window is one of the table's further keys for the same.
    std::set<std::string> more;
    for (const auto& row : PageKeys::rows())
        for (const auto key : row.more) {
            guint keyval = 0;
            GdkModifierType modifiers = GdkModifierType(0);
            ASSERT_TRUE(gtk_accelerator_parse(std::string(key).c_str(), &keyval, &modifiers));
            more.insert(keyName(keyval, modifiers));
        }
    std::set<std::string> reached, reachedListed;
    for (const auto& [key, action] : answered) {
        reached.insert(action);
        if (listed.count(key))
            reachedListed.insert(action);
        else
            EXPECT_EQ(more.count(key), 1u) << key << " (" << action << ") is not listed";
    }
    EXPECT_EQ(reachedListed, reached);

    // And each of those actions is there on the page to run: a button for
    // it is sensitive (go-forward only with a page to go forward to).
    for (const auto& action : reached) {
        auto* probe = gtk_button_new();
        gtk_actionable_set_action_name(GTK_ACTIONABLE(probe), action.c_str());
        gtk_box_append(GTK_BOX(page()->widget()), probe);
        const bool enabled =
            action != "page.go-forward" || webkit_web_view_can_go_forward(page()->webView());
        EXPECT_EQ(gtk_widget_get_sensitive(probe) != FALSE, enabled) << action;
        gtk_box_remove(GTK_BOX(page()->widget()), probe);
    }
}

TEST_F(WebPageTest, AServerThatNeverAnswersTimesOut) {
    // The page on its own, with a short time-out instead of a minute.
    int held = 0;
    LocalServer silent([&held](SoupServerMessage* msg, const char*) {
        ++held;
        soup_server_message_pause(msg); // never answered
    });
    WebPageViewController::Options options;
    options.requestTimeoutMs = 1500;
    GtkWindow* window = nullptr;
    auto standalone = openPage(silent.url("/slow"), options, window);
    ASSERT_TRUE(runUntil([&] { return held == 1; }));
    // The progress line under the bar, or the reconnecting panel once the
    // time-out has passed.
    screenshot("slow-server-390x844", false, window);
    const Texts final = {"这个网站暂时没连上", "等太久没有回应，可能是网络不太稳定。",
                         PageAddress::shortUrl(silent.url("/slow")), "再试一次", "用浏览器打开"};
    EXPECT_TRUE(runUntil([&] { return textsIn(standalone->failurePanel()) == final; },
                         std::chrono::seconds(25)));
    // Three loads; the engine's first request may still be on its way when
    // a time-out this short ends it.
    EXPECT_GE(held, 2);
    EXPECT_LE(held, 3);
    closePage(standalone, window);
}

TEST_F(WebPageTest, AnUnknownHostEndsOnTheGeneralMessage) {
    ASSERT_EQ(openWeb("http://nowhere.invalid/"), R"("")");
    const Texts final = {"这个网站暂时没连上", "可能是网络不太稳定。", "nowhere.invalid",
                         "再试一次", "用浏览器打开"};
    ASSERT_TRUE(runUntil([&] { return page() && page()->failurePanel(); }));
    EXPECT_EQ(textsIn(page()->failurePanel())[0], "正在重新连接");
    EXPECT_TRUE(runUntil([&] { return textsIn(page()->failurePanel()) == final; },
                         std::chrono::seconds(12)));
}

TEST_F(WebPageTest, ALoadTheEngineRefusesEndsOnThePanel) {
    // A port browsers never connect to, and a redirect to a scheme no web
    // page can show: neither may leave an empty page without a word.
    for (const auto& url : {std::string("http://127.0.0.1:9/"), server_.url("/away")}) {
        const Texts general = {"这个网站暂时没连上", "可能是网络不太稳定。",
                               PageAddress::shortUrl(url), "再试一次", "用浏览器打开"};
        ASSERT_EQ(openWeb(url), R"("")") << url;
        ASSERT_TRUE(runUntil([&] { return page() && page()->failurePanel(); })) << url;
        EXPECT_TRUE(runUntil([&] { return textsIn(page()->failurePanel()) == general; })) << url;
        EXPECT_FALSE(gtk_widget_get_visible(page()->urlLabel())) << url;
        // "再试一次" tries the address again and ends the same way.
        g_signal_emit_by_name(buttonLabelled(page()->failurePanel(), "再试一次"), "clicked");
        EXPECT_TRUE(runUntil([&] {
            return page()->failurePanel() && textsIn(page()->failurePanel()) == general;
        })) << url;
        host_->dismissPage();
        ASSERT_TRUE(runUntil([&] { return page() == nullptr; }));
    }
}

TEST_F(WebPageTest, BackOnLineReloadsOnceByItself) {
    // The connection is cut while the computer is off line.
    bool down = true;
    int served = 0;
    LocalServer flaky([&](SoupServerMessage* msg, const char*) {
        ++served;
        if (down) {
            auto stream = GObjectPtr<GIOStream>::adopt(soup_server_message_steal_connection(msg));
            g_io_stream_close(stream.get(), nullptr, nullptr);
            return;
        }
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, "<p>back", 7);
    });
    auto monitor = GObjectPtr<GNetworkMonitor>::adopt(fakeNetworkMonitorNew(false));
    WebPageViewController::Options options;
    options.networkMonitor = monitor.get();
    GtkWindow* window = nullptr;
    auto standalone = openPage(flaky.url("/school"), options, window, 0, 0);
    const Texts offline = {"这个网站暂时没连上", "电脑现在没有网络，连上网再试。",
                           PageAddress::shortUrl(flaky.url("/school")), "再试一次", "用浏览器打开"};
    ASSERT_TRUE(runUntil([&] { return textsIn(standalone->failurePanel()) == offline; }));
    EXPECT_EQ(served, 1); // at once, without automatic retries

    // News that changes nothing reloads nothing.
    fakeNetworkMonitorSet(monitor.get(), false);
    runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(served, 1);

    // Coming back reloads once; with the server still cutting, the
    // automatic retries follow and end on the general panel, with no retry
    // left waiting.
    fakeNetworkMonitorSet(monitor.get(), true);
    const Texts general = {"这个网站暂时没连上", "可能是网络不太稳定。",
                           PageAddress::shortUrl(flaky.url("/school")), "再试一次", "用浏览器打开"};
    ASSERT_TRUE(runUntil([&] { return textsIn(standalone->failurePanel()) == general; },
                         std::chrono::seconds(12)));
    EXPECT_EQ(served, 2 + LoadFailure::kMaxRetries);

    // Already on line, however often the monitor says so, the panel stays.
    for (int i = 0; i < 3; ++i)
        fakeNetworkMonitorSet(monitor.get(), true);
    runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(served, 2 + LoadFailure::kMaxRetries);
    EXPECT_EQ(textsIn(standalone->failurePanel()), general);

    // Off and back on line again, the server answering: one reload shows it.
    down = false;
    fakeNetworkMonitorSet(monitor.get(), false);
    fakeNetworkMonitorSet(monitor.get(), true);
    fakeNetworkMonitorSet(monitor.get(), true);
    ASSERT_TRUE(runUntil([&] {
        return standalone->failurePanel() == nullptr &&
               !webkit_web_view_is_loading(standalone->webView()) &&
               evalJson(standalone->webView(), "document.body.innerText") == R"("back")";
    }));
    runFor(std::chrono::milliseconds(500));
    const int shown = 3 + LoadFailure::kMaxRetries;
    EXPECT_EQ(served, shown);

    // With the page shown, going off and on line leaves it alone.
    fakeNetworkMonitorSet(monitor.get(), false);
    fakeNetworkMonitorSet(monitor.get(), true);
    runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(served, shown);
    closePage(standalone, window);
}

TEST_F(WebPageTest, TheDarkStyleDarkensTheBarThePanelAndTheSheets) {
    ASSERT_EQ(openWeb(server_.url("/")), R"("")");
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    // A corner of the bar's ground, and of the sheet's card.
    const auto bar = [&] {
        auto* widget = gtk_widget_get_parent(gtk_widget_get_parent(page()->titleLabel()));
        return lightnessAt(widget, gtk_widget_get_width(widget) / 2, 1);
    };
    const auto card = [&] {
        auto* text = gtk_widget_get_first_child(gtk_widget_get_first_child(page()->sheet()));
        return lightnessAt(gtk_widget_get_parent(text), gtk_widget_get_width(text) / 2, 4);
    };
    const auto ask = [&] {
        pageEval("setTimeout(function () { alert('注意'); }, 0); 0");
        return runUntil([&] { return page()->sheet() != nullptr; }) &&
               runUntil([&] { return gtk_widget_get_width(page()->sheet()) > 0; });
    };
    const auto answer = [&] {
        g_signal_emit_by_name(buttonLabelled(page()->sheet(), "好"), "clicked");
        return runUntil([&] { return page()->sheet() == nullptr; });
    };
    // The light style as it was: white.
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(bar(), 255);
    ASSERT_TRUE(ask());
    EXPECT_EQ(card(), 255);
    screenshot("sheet-light-390x844", false);
    ASSERT_TRUE(answer());

    // The page asks for the dark style: the page follows at once.
    EXPECT_EQ(eval("Android.barsTheme('dark')"), R"("")");
    ASSERT_TRUE(
        runUntil([] { return adw_style_manager_get_dark(adw_style_manager_get_default()); }));
    runFor(std::chrono::milliseconds(200));
    EXPECT_LT(bar(), 80);
    ASSERT_TRUE(ask());
    EXPECT_LT(card(), 80);
    screenshot("sheet-dark-390x844", false);
    resize(1280, 800);
    screenshot("sheet-dark-1280x800", false);
    ASSERT_TRUE(answer());

    host_->dismissPage();
    ASSERT_TRUE(runUntil([&] { return page() == nullptr; }));
    ASSERT_EQ(openWeb("http://127.0.0.1:9/"), R"("")");
    ASSERT_TRUE(runUntil([&] { return page() && page()->failurePanel(); }));
    runFor(std::chrono::milliseconds(200));
    EXPECT_LT(lightnessAt(page()->failurePanel(), 4, 4), 80);
    EXPECT_LT(bar(), 80);
    screenshot("failure-dark-1280x800", false);
    resize(390, 844);
    screenshot("failure-dark-390x844", false);
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
    ASSERT_TRUE(
        runUntil([] { return !adw_style_manager_get_dark(adw_style_manager_get_default()); }));
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(lightnessAt(page()->failurePanel(), 4, 4), 255);
    EXPECT_EQ(bar(), 255);
    screenshot("failure-light-390x844", false);
}

// While the first page is on its way, the dark style's ground shows, not a
// white square under the dark bar.
TEST_F(WebPageTest, APageOnItsWayInTheDarkStyleIsNoWhiteSquare) {
    LocalServer silent([](SoupServerMessage* msg, const char*) {
        soup_server_message_pause(msg); // never answered
    });
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                       ADW_COLOR_SCHEME_FORCE_DARK);
    ASSERT_EQ(openWeb(silent.url("/slow")), R"("")");
    ASSERT_TRUE(runUntil([&] { return page() != nullptr; }));
    runFor(std::chrono::milliseconds(500));
    auto* view = GTK_WIDGET(page()->webView());
    EXPECT_LT(lightnessAt(view, 40, gtk_widget_get_height(view) / 2), 80);
    screenshot("loading-dark-390x844", false);
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), Stylesheet::systemScheme());
}

// A dark GTK theme asked for in the environment is the dark style too: the
// shell's widgets keep libadwaita's look, dark, and the page follows.
TEST_F(WebPageTest, ADarkGtkThemeDarkensTheShellAsTheDarkStyleDoes) {
    if (askedTheme.empty())
        GTEST_SKIP() << "run with GTK_THEME=Adwaita:dark";
    // As the program starts, whatever an earlier test of this run chose.
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), Stylesheet::systemScheme());
    ASSERT_TRUE(adw_style_manager_get_dark(adw_style_manager_get_default()));
    ASSERT_EQ(eval("Android.dark()"), "true");
    ASSERT_EQ(openWeb(server_.url("/")), R"("")");
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    runFor(std::chrono::milliseconds(300));
    auto* barGround = gtk_widget_get_parent(gtk_widget_get_parent(page()->titleLabel()));
    EXPECT_LT(lightnessAt(barGround, gtk_widget_get_width(barGround) / 2, 1), 80);
    pageEval("setTimeout(function () { confirm('确定要删除这门课吗？'); }, 0); 0");
    ASSERT_TRUE(runUntil([&] { return page()->sheet() != nullptr; }) &&
                runUntil([&] { return gtk_widget_get_width(page()->sheet()) > 0; }));
    runFor(std::chrono::milliseconds(200));
    auto* text = gtk_widget_get_first_child(gtk_widget_get_first_child(page()->sheet()));
    EXPECT_LT(lightnessAt(gtk_widget_get_parent(text), gtk_widget_get_width(text) / 2, 4), 80);
    screenshot("gtk-theme-dark-sheet-390x844", false);
    g_signal_emit_by_name(buttonLabelled(page()->sheet(), "取消"), "clicked");

    host_->dismissPage();
    ASSERT_TRUE(runUntil([&] { return page() == nullptr; }));
    ASSERT_EQ(openWeb("http://127.0.0.1:9/"), R"("")");
    ASSERT_TRUE(runUntil([&] { return page() && page()->failurePanel(); }));
    runFor(std::chrono::milliseconds(200));
    EXPECT_LT(lightnessAt(page()->failurePanel(), 4, 4), 80);
    screenshot("gtk-theme-dark-failure-390x844", false);
    resize(1280, 800);
    screenshot("gtk-theme-dark-failure-1280x800", false);
}

} // namespace

int main(int argc, char** argv) {
    usePrivateDirectories();
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) { // listing needs no display
        registerHandlers();
        if (const char* theme = g_getenv("GTK_THEME"))
            askedTheme = theme;
        Stylesheet::adoptThemeVariant();
        gtk_init();
        adw_init();
        Stylesheet::install();
    }
    return RUN_ALL_TESTS();
}
