// The in-app page against sites that misbehave: long and endless alerts,
// downloads nobody asked for, floods of hand-offs, Escape, bodies that
// stall, routes changed under a reading user and pages that ask before
// they let go; and the main page against frames of another origin inside
// it that navigate and alert in loops. Real input comes from the X server (xdotool), downloads go
// to a private home folder, and hand-offs reach handlers registered in the
// private data folder.

#include "HostWindow.h"
#include "PageScript.h"
#include "PageWindow.h"
#include "TestSupport.h"
#include "ViewRelease.h"
#include "Widgets.h"
#include "app/WebViewController.h"
#include "app/WindowSnapshot.h"
#include "net/Net.h"
#include "platform/AppDirs.h"
#include "platform/Signal.h"
#include "platform/Trace.h"
#include "shellkit/Stylesheet.h"
#include "webpage/DialogRun.h"
#include "webpage/PageAddress.h"
#include "webpage/WebPageViewController.h"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

// Last: X11's headers define names that others use.
#include <gdk/x11/gdkx.h>
#undef None
#undef Bool

using namespace korvel;
using namespace korvel::test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A process's name and parent, from /proc; an empty name when it is gone.
std::pair<std::string, pid_t> processOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
        return {"", 0};
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return {line.substr(open + 1, close - open - 1), parent};
}

// The web processes this test started, through the engine's sandbox too.
std::vector<pid_t> webProcesses() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
        if (pid <= 0 || processOf(pid).first.rfind("WebKitWebProces", 0) != 0)
            continue;
        pid_t up = pid;
        for (int depth = 0; depth < 8 && up > 1 && up != getpid(); ++depth)
            up = processOf(up).second;
        if (up == getpid())
            found.push_back(pid);
    }
    return found;
}

std::string homeFolder() {
    return g_get_home_dir();
}

// Where the test's handler of a scheme notes each URI it was given, a line
// per launch.
std::string handlerRecord(const std::string& scheme) {
    return AppDirs::data() + "/" + scheme + "-launches";
}

std::vector<std::string> launches(const std::string& scheme) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(handlerRecord(scheme)));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void registerHandlers() {
    const auto apps = AppDirs::data().substr(0, AppDirs::data().rfind('/')) + "/applications";
    g_mkdir_with_parents(apps.c_str(), 0700);
    std::ofstream list(apps + "/mimeapps.list");
    list << "[Default Applications]\n";
    // The default text application too: a file address would open in it.
    for (const std::string scheme : {"tel", "smb", "evilapp", "x-probe", "http", "text"}) {
        const auto id = "korvel-hostile-" + scheme + ".desktop";
        const auto type = scheme == "text" ? "text/plain" : "x-scheme-handler/" + scheme;
        std::ofstream(apps + "/" + id)
            << "[Desktop Entry]\nType=Application\nName=" << scheme << " recorder\n"
            << "Exec=sh -c 'printf \"%%s\\\\n\" \"$1\" >> \"" << handlerRecord(scheme)
            << "\"' sh %u\nMimeType=" << type << ";\nNoDisplay=true\n";
        list << type << "=" << id << "\n";
    }
}

// Every regular file under `dir`.
std::vector<std::string> filesUnder(const std::string& dir) {
    std::vector<std::string> out;
    GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
    if (!d)
        return out;
    while (const char* name = g_dir_read_name(d)) {
        const auto path = dir + "/" + name;
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK))
            continue;
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            for (auto& inner : filesUnder(path))
                out.push_back(std::move(inner));
        } else {
            out.push_back(path);
        }
    }
    g_dir_close(d);
    return out;
}

using Texts = std::vector<std::string>;

// The shown label under `widget` that reads `text`, or null.
GtkWidget* labelled(GtkWidget* widget, const char* text) {
    if (!gtk_widget_get_visible(widget))
        return nullptr;
    if (GTK_IS_LABEL(widget) && g_strcmp0(gtk_label_get_text(GTK_LABEL(widget)), text) == 0)
        return widget;
    for (auto* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        if (auto* hit = labelled(child, text))
            return hit;
    return nullptr;
}

size_t characters(const std::string& text) {
    return static_cast<size_t>(g_utf8_strlen(text.c_str(), -1));
}

// Holds each request after the headers and the start of the body: a
// server that stalls half-way. Counts the requests.
class StallingServer {
  public:
    StallingServer() : service_(GObjectPtr<GSocketService>::adopt(g_socket_service_new())) {
        port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_.get()), nullptr,
                                                    nullptr);
        incoming_ = connectSignal<&StallingServer::onIncoming>(service_.get(), "incoming", this);
        g_socket_service_start(service_.get());
    }
    ~StallingServer() { g_socket_service_stop(service_.get()); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int requests() const { return *requests_; }

    gboolean onIncoming(GSocketConnection* connection, GObject*) {
        auto client = std::make_shared<Client>();
        client->connection = GObjectPtr<GSocketConnection>::ref(connection);
        client->requests = requests_;
        held_.push_back(client);
        client->read();
        return TRUE;
    }

  private:
    // One connection: reads a request, then sends the start of the answer
    // and holds the connection open. Connections opened ahead of need send
    // nothing and are no requests.
    struct Client : std::enable_shared_from_this<Client> {
        GObjectPtr<GSocketConnection> connection;
        std::string request;
        char buffer[4096];
        std::shared_ptr<int> requests;

        GIOStream* stream() const { return G_IO_STREAM(connection.get()); }
        void read() {
            g_input_stream_read_async(g_io_stream_get_input_stream(stream()), buffer, sizeof buffer,
                                      G_PRIORITY_DEFAULT, nullptr, &Client::got,
                                      new std::weak_ptr<Client>(weak_from_this()));
        }
        static void got(GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<Client>> weak(static_cast<std::weak_ptr<Client>*>(data));
            const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
            auto self = weak->lock();
            if (!self || n <= 0)
                return;
            self->request.append(self->buffer, static_cast<size_t>(n));
            if (self->request.find("\r\n\r\n") == std::string::npos) {
                self->read();
                return;
            }
            ++*self->requests;
            const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                      "Content-Length: 100000\r\n\r\n<!doctype html><p>half of it";
            g_output_stream_write_all(g_io_stream_get_output_stream(self->stream()), start.data(),
                                      start.size(), nullptr, nullptr, nullptr);
        }
    };

    GObjectPtr<GSocketService> service_;
    guint16 port_ = 0;
    std::shared_ptr<int> requests_ = std::make_shared<int>(0);
    std::vector<std::shared_ptr<Client>> held_;
    SignalConnection incoming_;
};

struct Page {
    std::string type = "text/html";
    std::string body;
    std::string disposition;
};

class HostileSiteTest : public ::testing::Test {
  protected:
    ViewsReleased released_; // first, so it checks after the rest has gone
    void TearDown() override {
        if (host_)
            closeWindow(host_, window_);
        closePage(page_, window_);
        runFor(milliseconds(100));
    }

    void open(const std::string& url, unsigned timeoutMs = 60'000) {
        WebPageViewController::Options options;
        options.dismiss = [this] { dismissed_ = true; };
        if (keepOpened_)
            options.openExternally = [this](const std::string& uri) { opened_.push_back(uri); };
        options.requestTimeoutMs = timeoutMs;
        page_ = openPage(url, options, window_);
        dismissed_ = false;
    }
    bool loaded() const {
        const char* uri = webkit_web_view_get_uri(page_->webView());
        return !webkit_web_view_is_loading(page_->webView()) && uri && *uri;
    }
    std::string eval(const std::string& script) { return evalJson(page_->webView(), script); }
    std::string uri() const {
        const char* u = webkit_web_view_get_uri(page_->webView());
        return u ? u : "";
    }

    // The X window, focused, and the point of `widget` at (x, y) in it.
    std::string xid() const {
        auto* surface = gtk_native_get_surface(GTK_NATIVE(window_));
        return std::to_string(gdk_x11_surface_get_xid(surface));
    }
    bool focus() {
        const bool ok = xdotool({"windowfocus", xid()});
        runFor(milliseconds(150));
        return ok;
    }
    // Clicks the middle of `widget`, or the point (x, y) in it; a widget of
    // a popover is clicked on the popover's own surface.
    bool clickOn(GtkWidget* widget, int button = 1, float x = -1, float y = -1) {
        auto* native = GTK_WIDGET(gtk_widget_get_native(widget));
        graphene_point_t from =
            GRAPHENE_POINT_INIT(x >= 0 ? x : static_cast<float>(gtk_widget_get_width(widget)) / 2,
                                y >= 0 ? y : static_cast<float>(gtk_widget_get_height(widget)) / 2);
        graphene_point_t at;
        if (!gtk_widget_compute_point(widget, native, &from, &at))
            return false;
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(native), &sx, &sy);
        const auto window =
            std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(native))));
        const bool ok = xdotool({"mousemove", "--window", window, std::to_string(int(at.x + sx)),
                                 std::to_string(int(at.y + sy)), "click", std::to_string(button)});
        runFor(milliseconds(100));
        return ok;
    }
    // Clicks the in-app page and waits until its document has had the press,
    // which a leave question needs: the engine holds a press back while the
    // pointer's move before it waits for a busy web process, and a key that
    // closes the page meanwhile would get there first.
    bool attend() {
        eval("window.pressed = false;"
             "addEventListener('mousedown', () => { window.pressed = true; }, true); 0");
        return clickOn(GTK_WIDGET(page_->webView())) &&
               runUntil([&] { return eval("window.pressed") == "true"; });
    }
    // Clicks the page's element `id` with `button`, as a person would (in
    // `view`, the in-app page's by default).
    bool clickElement(const std::string& id, int button, WebKitWebView* view = nullptr) {
        view = view ? view : page_->webView();
        const auto box = evalJson(view, "(function () { var r = document.getElementById('" + id +
                                            "').getBoundingClientRect(); return [r.left + r.width"
                                            " / 2, r.top + r.height / 2]; })()");
        double x = 0, y = 0;
        if (std::sscanf(box.c_str(), "[%lf,%lf]", &x, &y) != 2 || !focus())
            return false;
        return clickOn(GTK_WIDGET(view), button, float(x), float(y));
    }
    // The main page host on `index` in a page directory of its own, with
    // hand-offs going to the system (the recorders).
    bool openMain(const std::string& index) {
        pageDir_.write("web/index.html", index);
        NetConfig config;
        config.baseUrl = server_.url("");
        net_ = std::make_shared<Net>(std::move(config));
        WebViewController::Options options;
        options.pageCandidates = {pageDir_.path() + "/web"};
        host_ = WebViewController::create(net_, std::move(options));
        return (window_ = showInWindow(*host_, 390, 844)) != nullptr;
    }
    std::string evalMain(const std::string& script) { return evalJson(host_->webView(), script); }
    // Saves a picture of the window when KORVEL_SCREENSHOT_DIR is set. The
    // page itself is left out: it cannot draw while it waits for an answer.
    void screenshot(const std::string& name) {
        const char* dir = g_getenv("KORVEL_SCREENSHOT_DIR");
        if (!dir)
            return;
        runFor(milliseconds(300));
        bool done = false;
        WindowSnapshot::save(GTK_WIDGET(window_), nullptr, std::string(dir) + "/" + name + ".png",
                             [&done](const std::string& error) {
                                 EXPECT_EQ(error, "");
                                 done = true;
                             });
        ASSERT_TRUE(runUntil([&] { return done; }));
    }
    // Pictures at a phone's size and a desktop's, light and dark; the
    // window is back at the phone's size after.
    void screenshots(const std::string& name) {
        if (!g_getenv("KORVEL_SCREENSHOT_DIR"))
            return;
        auto* styles = adw_style_manager_get_default();
        for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{390, 844}}) {
            gtk_window_set_default_size(window_, width, height);
            ASSERT_TRUE(runUntil(
                [&, w = width] { return gtk_widget_get_width(GTK_WIDGET(window_)) == w; }));
            for (const bool dark : {false, true}) {
                adw_style_manager_set_color_scheme(styles, dark ? ADW_COLOR_SCHEME_FORCE_DARK
                                                                : ADW_COLOR_SCHEME_FORCE_LIGHT);
                screenshot(name + "-" + std::to_string(width) + "x" + std::to_string(height) +
                           (dark ? "-dark" : "-light"));
            }
        }
        adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_DEFAULT);
    }
    bool key(const std::string& keys) { return focus() && xdotool({"key", keys}); }

    std::map<std::string, Page> pages_;
    std::map<std::string, int> hits_;
    LocalServer server_{[this](SoupServerMessage* msg, const char* path) {
        ++hits_[path];
        // The connection is dropped before any answer.
        if (g_str_equal(path, "/reset")) {
            auto stream = GObjectPtr<GIOStream>::adopt(soup_server_message_steal_connection(msg));
            g_io_stream_close(stream.get(), nullptr, nullptr);
            return;
        }
        const auto found = pages_.find(path);
        if (found == pages_.end()) {
            soup_server_message_set_status(msg, 404, nullptr);
            return;
        }
        const auto& page = found->second;
        if (!page.disposition.empty())
            soup_message_headers_append(soup_server_message_get_response_headers(msg),
                                        "Content-Disposition", page.disposition.c_str());
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, page.type.c_str(), SOUP_MEMORY_COPY, page.body.data(),
                                         page.body.size());
    }};
    std::shared_ptr<WebPageViewController> page_;
    TempDir pageDir_;
    std::shared_ptr<Net> net_;
    std::shared_ptr<WebViewController> host_;
    GtkWindow* window_ = nullptr;
    bool dismissed_ = false;
    // What the page would hand to the system, kept instead when asked.
    bool keepOpened_ = false;
    std::vector<std::string> opened_;
};

constexpr const char* kPlain = "<!doctype html><meta charset=utf-8><p>plain";

TEST_F(HostileSiteTest, ALongAlertShowsAnExcerptAndTheWindowKeepsDrawing) {
    pages_["/"] = {"text/html", kPlain, ""};
    open(server_.url("/"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    double longest = 0;
    {
        StallMeter meter;
        eval("setTimeout(function () { alert('成'.repeat(300000)); }, 0); 0");
        ASSERT_TRUE(runUntil([&] { return page_->sheet() != nullptr; }));
        runFor(milliseconds(300));
        longest = meter.longestMs();
    }
    std::printf("longest main-thread stall while a 300,000-character alert opens: %.1f ms\n",
                longest);
    auto texts = textsIn(page_->sheet());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(characters(texts[0]), WebPageViewController::kDialogCharacters + 1);
    EXPECT_TRUE(g_str_has_suffix(texts[0].c_str(), "成…"));
    EXPECT_EQ(texts[1], "好");
    screenshot("long-alert-390x844");
    g_signal_emit_by_name(buttonLabelled(page_->sheet(), "好"), "clicked");

    // A confirmation is cut the same way, and answers what was pressed.
    eval("setTimeout(function () { window.answer = confirm('继续？\\n'.repeat(100)); }, 0); 0");
    ASSERT_TRUE(runUntil([&] { return page_->sheet() != nullptr; }));
    texts = textsIn(page_->sheet());
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(std::count(texts[0].begin(), texts[0].end(), '\n'),
              long(WebPageViewController::kDialogLines) - 1);
    EXPECT_EQ((Texts{texts[1], texts[2]}), (Texts{"取消", "确定"}));
    g_signal_emit_by_name(buttonLabelled(page_->sheet(), "确定"), "clicked");
    EXPECT_TRUE(runUntil([&] { return eval("window.answer") == "true"; }));
    EXPECT_FALSE(dismissed_);
}

TEST_F(HostileSiteTest, APageThatKeepsAskingStillClosesEveryWay) {
    pages_["/"] = {"text/html", kPlain, ""};
    // The bar's button pressed on the screen, Ctrl+W, and the back gesture.
    const std::vector<std::function<bool()>> ways = {
        [&] { return clickOn(buttonLabelled(page_->widget(), "关闭")); },
        [&] { return key("ctrl+w"); },
        [&] { return gtk_widget_activate_action(page_->widget(), "page.back", nullptr); },
    };
    for (size_t way = 0; way < ways.size(); ++way) {
        open(server_.url("/"));
        ASSERT_TRUE(runUntil([&] { return loaded(); }));
        eval("setTimeout(function () { for (var i = 0; i < 1000; ++i)"
             "  confirm('又来了 ' + i); window.done = true; }, 0); 0");
        ASSERT_TRUE(runUntil([&] { return page_->sheet() != nullptr; }));
        ASSERT_TRUE(ways[way]()) << way;
        EXPECT_TRUE(runUntil([&] { return dismissed_; }, std::chrono::seconds(5))) << way;
        // Whatever the site still asks is answered as dismissed, at once.
        EXPECT_TRUE(runUntil([&] { return eval("window.done === true") == "true"; })) << way;
        EXPECT_EQ(page_->sheet(), nullptr) << way;
    }
}

TEST_F(HostileSiteTest, NothingIsSavedUnlessTheUserClickedAndChoseWhere) {
    const std::string payload = "payload-of-a-hostile-site";
    pages_["/attach"] = {"text/plain", payload, "attachment; filename=\"../evil name?.txt\""};
    pages_["/file.bin"] = {"application/octet-stream", payload, ""};
    // A frame's attachment, a download link the script clicks itself, and
    // the page sent to an attachment by its script.
    pages_["/auto"] = {"text/html",
                       "<!doctype html><a id=dl download href=/file.bin>get</a>"
                       "<a id=att href=/attach>attachment</a><iframe src=/attach></iframe>"
                       "<script>setTimeout(function () {"
                       "  document.getElementById('dl').click(); }, 100);"
                       "setTimeout(function () { location.href = '/attach?main'; }, 1500);"
                       "</script>",
                       ""};
    // Files of the user's named as the site names its downloads, in the
    // home folder and in the Downloads folder: the engine's own way would
    // replace them, or delete them when it fails.
    const std::string precious = "the user's own file";
    std::vector<std::string> kept;
    for (const auto* dir : {"", "/Downloads"})
        for (const auto* name : {"file.bin", "evil name?.txt", "evil_name_.txt"}) {
            kept.push_back(homeFolder() + dir + "/" + name);
            std::ofstream(kept.back()) << precious;
        }
    const auto before = filesUnder(homeFolder());
    open(server_.url("/auto"));
    // The script's own download link is cancelled as it starts, which may
    // be before its request leaves: only the attachments are sure to arrive.
    ASSERT_TRUE(runUntil([&] { return hits_["/attach"] >= 2; }))
        << "/attach " << hits_["/attach"] << ", /file.bin " << hits_["/file.bin"] << ", at "
        << eval("location.href");
    runFor(milliseconds(1500));
    EXPECT_EQ(findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG), nullptr);
    const auto written = filesUnder(homeFolder());
    size_t hostile = 0;
    for (const auto& file : written)
        hostile += readFile(file) == payload;
    std::printf("files written by a hostile page: %zu\n", hostile);
    EXPECT_EQ(hostile, 0u);
    EXPECT_EQ(written, before);
    for (const auto& file : kept)
        EXPECT_EQ(readFile(file), precious) << file;

    // The user's own click on a download link: the save dialog, with the
    // server's name made safe; the file lands where the user points.
    eval("document.getElementById('att').click(); 0");
    GtkWindow* saver = nullptr;
    ASSERT_TRUE(runUntil([&] { return (saver = findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
    // The engine keeps the last part of the name; the rule makes it safe.
    EXPECT_STREQ(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(saver)), "evil_name_.txt");
    TempDir target;
    auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(target.path().c_str()));
    const auto saved = target.path() + "/kept.txt";
    // The dialog reads its first folder after it shows: point it again
    // until it stays where the user went.
    ASSERT_TRUE(runUntil([&] {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(saver), folder.get(), nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(saver), "kept.txt");
        runFor(milliseconds(300));
        auto chosen = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(saver)));
        return chosen && g_file_peek_path(chosen.get()) == saved;
    }));
    gtk_dialog_response(GTK_DIALOG(saver), GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(runUntil([&] { return readFile(saved) == payload; }));

    // Cancelled: nothing anywhere.
    eval("document.getElementById('dl').click(); 0");
    ASSERT_TRUE(runUntil([&] { return (saver = findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
    EXPECT_STREQ(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(saver)), "file.bin");
    gtk_dialog_response(GTK_DIALOG(saver), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(runUntil([&] { return !findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG); }));
    runFor(milliseconds(500));
    // The save dialog keeps its own place and size in the settings (a key
    // file in the tests): the toolkit's, not the site's.
    auto after = filesUnder(homeFolder());
    std::erase_if(after, [](const std::string& file) {
        return file.find("/.config/glib-2.0/settings/") != std::string::npos;
    });
    EXPECT_EQ(after, before);
    for (const auto& file : kept)
        EXPECT_EQ(readFile(file), precious) << file;
    EXPECT_EQ(filesUnder(target.path()), std::vector<std::string>{saved});
}

TEST_F(HostileSiteTest, ADownloadThatFailsLetsTheNextAskAndEachEndIsTold) {
    const std::string payload = "what the user asked for";
    pages_["/file.bin"] = {"application/octet-stream", payload, ""};
    pages_["/links"] = {"text/html",
                        "<!doctype html><a id=bad download href=/reset>bad</a>"
                        "<a id=good download href=/file.bin>good</a>",
                        ""};
    keepOpened_ = true;
    open(server_.url("/links"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    const auto told = [&](const std::string& text) {
        const auto texts = textsIn(page_->widget());
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };

    // The server drops the first before the engine asks where it goes.
    eval("document.getElementById('bad').click(); 0");
    // The reason is given in Chinese.
    ASSERT_TRUE(runUntil([&] { return told("reset 下载失败：网络中断了，可以再试一次。"); }));
    EXPECT_EQ(findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG), nullptr);
    EXPECT_EQ(buttonLabelled(page_->widget(), PageDownloads::kOpen), nullptr);
    runFor(milliseconds(500)); // the toast slides in
    screenshots("download-failed");

    // The next one still asks where it goes, and lands there.
    eval("document.getElementById('good').click(); 0");
    GtkWindow* saver = nullptr;
    ASSERT_TRUE(runUntil([&] { return (saver = findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
    TempDir target;
    auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(target.path().c_str()));
    const auto saved = target.path() + "/课表 <b>.bin";
    ASSERT_TRUE(runUntil([&] {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(saver), folder.get(), nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(saver), "课表 <b>.bin");
        runFor(milliseconds(300));
        auto chosen = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(saver)));
        return chosen && g_file_peek_path(chosen.get()) == saved;
    }));
    gtk_dialog_response(GTK_DIALOG(saver), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(runUntil([&] { return readFile(saved) == payload; }));

    // Told with its name as it is, and "打开" hands the file to the system.
    ASSERT_TRUE(runUntil([&] { return told(PageDownloads::savedText("课表 <b>.bin")); }));
    runFor(milliseconds(500));
    screenshots("download-saved");
    // At phone width the name and its verb stay on one line, whole, and
    // Tab takes the toast's answers in the order they are shown.
    auto* title = labelled(page_->widget(), PageDownloads::savedText("课表 <b>.bin").c_str());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(title))), 1);
    EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(title))));
    auto* pill = gtk_widget_get_ancestor(title, g_type_from_name("AdwToastWidget"));
    ASSERT_NE(pill, nullptr);
    std::vector<GtkWidget*> shown;
    const std::function<void(GtkWidget*)> collect = [&](GtkWidget* w) {
        if (GTK_IS_BUTTON(w) && gtk_widget_get_mapped(w)) {
            shown.push_back(w);
            return;
        }
        for (auto* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
            collect(c);
    };
    collect(pill);
    ASSERT_EQ(shown.size(), 3u);
    const auto where = [&](GtkWidget* w) {
        graphene_rect_t box;
        EXPECT_TRUE(gtk_widget_compute_bounds(w, pill, &box));
        return box;
    };
    // Left to right, then the next line; each inside the pill.
    std::stable_sort(shown.begin(), shown.end(), [&](GtkWidget* a, GtkWidget* b) {
        const auto ra = where(a), rb = where(b);
        return ra.origin.x < rb.origin.x;
    });
    for (auto* w : shown) {
        const auto r = where(w);
        EXPECT_GE(r.origin.x, 0);
        EXPECT_LE(r.origin.x + r.size.width, gtk_widget_get_width(pill) + 0.5f);
    }
    ASSERT_TRUE(focus());
    gtk_widget_grab_focus(shown[0]);
    for (size_t i = 1; i < shown.size(); ++i) {
        ASSERT_TRUE(key("Tab"));
        EXPECT_TRUE(runUntil([&] {
            auto* now = gtk_window_get_focus(window_);
            return now == shown[i] || (now && gtk_widget_is_ancestor(now, shown[i]));
        })) << i;
    }
    gtk_window_set_default_size(window_, 1280, 800);
    // The click below goes where the button is once the window has its size.
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(window_)) == 1280; }));
    runFor(milliseconds(300));
    GtkWidget* openButton = buttonLabelled(page_->widget(), PageDownloads::kOpen);
    ASSERT_NE(openButton, nullptr);
    // Its folder first: without a file manager on the bus, the folder goes
    // to the system.
    GtkWidget* folderButton = buttonLabelled(page_->widget(), PageDownloads::kShowFolder);
    ASSERT_NE(folderButton, nullptr);
    ASSERT_TRUE(clickOn(folderButton));
    const auto folderUri = takeString(g_filename_to_uri(target.path().c_str(), nullptr, nullptr));
    EXPECT_TRUE(runUntil([&] { return opened_ == std::vector<std::string>{folderUri}; }));
    ASSERT_TRUE(clickOn(openButton));
    const auto uri = takeString(g_filename_to_uri(saved.c_str(), nullptr, nullptr));
    EXPECT_TRUE(runUntil([&] { return opened_ == std::vector<std::string>{folderUri, uri}; }));
}

TEST_F(HostileSiteTest, TheLinkMenusSaveAsAsksWhereAndTellsTheEnd) {
    const std::string payload = "the linked file";
    pages_["/file.bin"] = {"application/octet-stream", payload, ""};
    pages_["/other"] = {"text/plain", "not asked for", "attachment; filename=other.txt"};
    pages_["/links"] = {"text/html",
                        "<!doctype html><meta charset=utf-8>"
                        "<a id=get href=/file.bin style='font-size:40px'>课表</a><script>"
                        "var t = setInterval(function () { if (!window.go) return;"
                        "  clearInterval(t); var f = document.createElement('iframe');"
                        "  f.src = '/other'; document.body.appendChild(f); }, 50);</script>",
                        ""};
    open(server_.url("/links"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));

    // The engine's menu on the link: its save item, in the shell's words.
    ASSERT_TRUE(clickElement("get", 3));
    GtkWidget* item = nullptr;
    ASSERT_TRUE(runUntil([&] {
        for (auto* child = gtk_widget_get_first_child(GTK_WIDGET(page_->webView())); child;
             child = gtk_widget_get_next_sibling(child))
            if (GTK_IS_POPOVER_MENU(child) && gtk_widget_get_mapped(child))
                item = labelled(child, "链接另存为…");
        return item != nullptr;
    }));

    // With the menu open, the page's own download of another address is
    // still dropped: the menu speaks for its link only. (What a test
    // evaluates counts as the user's; the page's timer does not.)
    eval("window.go = true; 0");
    ASSERT_TRUE(runUntil([&] { return hits_["/other"] >= 1; }));
    runFor(milliseconds(800));
    EXPECT_EQ(findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG), nullptr);

    // The item picked with the pointer: the save dialog, then the file.
    ASSERT_TRUE(clickOn(item));
    GtkWindow* saver = nullptr;
    ASSERT_TRUE(runUntil([&] { return (saver = findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
    EXPECT_STREQ(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(saver)), "file.bin");
    TempDir target;
    auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(target.path().c_str()));
    const auto saved = target.path() + "/file.bin";
    ASSERT_TRUE(runUntil([&] {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(saver), folder.get(), nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(saver), "file.bin");
        runFor(milliseconds(300));
        auto chosen = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(saver)));
        return chosen && g_file_peek_path(chosen.get()) == saved;
    }));
    gtk_dialog_response(GTK_DIALOG(saver), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(runUntil([&] { return readFile(saved) == payload; }));
    EXPECT_TRUE(runUntil([&] {
        const auto texts = textsIn(page_->widget());
        return std::find(texts.begin(), texts.end(), PageDownloads::savedText("file.bin")) !=
               texts.end();
    }));
    EXPECT_NE(buttonLabelled(page_->widget(), PageDownloads::kOpen), nullptr);
    EXPECT_EQ(filesUnder(target.path()), std::vector<std::string>{saved});
    EXPECT_EQ(uri(), server_.url("/links"));
}

TEST_F(HostileSiteTest, ScriptedHandOffsAskOnceAndFileSchemesNeverLeave) {
    std::remove(handlerRecord("tel").c_str());
    std::remove(handlerRecord("smb").c_str());
    pages_["/flood"] = {"text/html",
                        "<!doctype html><a id=tel href='tel:+86-10-1234'>call</a>"
                        "<a id=smb href='smb://127.0.0.1/share'>share</a><script>"
                        "for (let i = 0; i < 50; ++i)"
                        "  setTimeout(function () { location.href = 'tel:+86-' + i; }, i * 20);"
                        "</script>",
                        ""};
    open(server_.url("/flood"));
    ASSERT_TRUE(runUntil([&] { return page_->sheet() != nullptr; }));
    runFor(milliseconds(1500)); // the whole flood has come
    std::printf("handler launches from 50 scripted tel: links, unanswered: %zu\n",
                launches("tel").size());
    EXPECT_EQ(launches("tel").size(), 0u);
    // One question, for the first address that came through, naming the
    // application the system would open it with; the focus is on 取消.
    auto texts = textsIn(page_->sheet());
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(g_str_has_prefix(texts[0].c_str(), "要用“tel recorder”打开吗？\ntel:+86-"))
        << texts[0];
    EXPECT_EQ((Texts{texts[1], texts[2]}), (Texts{"取消", "打开"}));
    EXPECT_EQ(gtk_window_get_focus(window_), buttonLabelled(page_->sheet(), "取消"));
    screenshot("hand-off-question-390x844");
    // Return gives the safe answer.
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(runUntil([&] { return page_->sheet() == nullptr; }));
    runFor(milliseconds(500));
    EXPECT_EQ(launches("tel").size(), 0u);

    // Later than a click's gesture lasts.
    eval("setTimeout(function () { location.href = 'tel:+86-again'; }, 1200); 0");
    ASSERT_TRUE(runUntil([&] { return page_->sheet() != nullptr; }));
    texts = textsIn(page_->sheet());
    const auto asked = texts[0].substr(texts[0].find('\n') + 1);
    EXPECT_EQ(asked, "tel:+86-again");
    g_signal_emit_by_name(buttonLabelled(page_->sheet(), "打开"), "clicked");
    EXPECT_TRUE(runUntil([&] { return launches("tel").size() == 1; }));
    runFor(milliseconds(500));
    EXPECT_EQ(launches("tel"), std::vector<std::string>{asked});
    EXPECT_EQ(page_->sheet(), nullptr);

    // A click hands over at once; a file share never leaves, clicked or not.
    eval("document.getElementById('tel').click(); document.getElementById('smb').click(); 0");
    EXPECT_TRUE(runUntil([&] { return launches("tel").size() == 2; }));
    eval("location.href = 'smb://127.0.0.1/other'; 0");
    runFor(milliseconds(800));
    EXPECT_EQ(launches("smb").size(), 0u);
    EXPECT_EQ(page_->sheet(), nullptr);
    EXPECT_EQ(uri(), server_.url("/flood"));
}

TEST_F(HostileSiteTest, EscapeIsThePagesBeforeItCloses) {
    pages_["/form"] = {
        "text/html",
        "<!doctype html><input id=field><script>window.kept = 0;"
        "document.addEventListener('keydown', function (e) {"
        "  if (e.key === 'Escape' && window.keep) { e.preventDefault(); ++window.kept; }"
        "});</script>",
        ""};
    open(server_.url("/form"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    gtk_widget_grab_focus(GTK_WIDGET(page_->webView()));
    eval("window.keep = true; document.getElementById('field').focus(); 0");
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(runUntil([&] { return eval("window.kept") == "1"; }));
    runFor(milliseconds(300));
    EXPECT_FALSE(dismissed_);

    // Out of the field, the page leaves Escape alone: it closes.
    eval("window.keep = false; document.getElementById('field').blur(); 0");
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(runUntil([&] { return dismissed_; }, std::chrono::seconds(5)));
}

TEST_F(HostileSiteTest, ALoadThatStopsMovingTimesOutAndIsRetried) {
    StallingServer stalling;
    open(stalling.url("/half"), 1500);
    const Texts final = {"这个网站暂时没连上", "等太久没有回应，可能是网络不太稳定。",
                         PageAddress::shortUrl(stalling.url("/half")), "再试一次", "用浏览器打开"};
    ASSERT_TRUE(runUntil([&] { return page_->failurePanel() != nullptr; }));
    EXPECT_EQ(textsIn(page_->failurePanel())[0], "正在重新连接");
    EXPECT_TRUE(runUntil([&] { return textsIn(page_->failurePanel()) == final; },
                         std::chrono::seconds(25)));
    EXPECT_EQ(stalling.requests(), 3);
}

TEST_F(HostileSiteTest, AnyInputKeepsTheRouteWhereTheUserLeftIt) {
    pages_["/app/"] = {"text/html",
                       "<!doctype html><meta charset=utf-8><body style='height:4000px'>"
                       "<input id=field><script>location.hash = '#/home';"
                       "setTimeout(function () { location.hash = '#/home'; }, 1000);</script>",
                       ""};
    open(server_.url("/app/#/grades"));
    const std::map<std::string, std::function<bool()>> inputs = {
        {"wheel", [&] { return clickOn(GTK_WIDGET(page_->webView()), 5); }},
        {"typing",
         [&] {
             gtk_widget_grab_focus(GTK_WIDGET(page_->webView()));
             eval("document.getElementById('field').focus(); 0");
             return key("a");
         }},
    };
    for (const auto& [name, input] : inputs) {
        page_->refresh();
        ASSERT_TRUE(runUntil([&] { return loaded() && eval("location.hash") == R"("#/home")"; }))
            << name;
        ASSERT_TRUE(input()) << name;
        runFor(milliseconds(3400)); // past every restoring step
        EXPECT_EQ(eval("location.hash"), R"("#/home")") << name;
    }
}

TEST_F(HostileSiteTest, APageThatAsksBeforeLeavingLetsGo) {
    pages_["/stay"] = {"text/html",
                       "<!doctype html><body style='height:600px'><script>"
                       "window.onbeforeunload = function (e) {"
                       "  e.preventDefault(); e.returnValue = 'stay'; return 'stay'; };"
                       "</script>",
                       ""};
    pages_["/next"] = {"text/html", kPlain, ""};
    open(server_.url("/stay"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    // The page has had the user's attention, which a leave question needs.
    ASSERT_TRUE(attend());
    eval("location.href = '/next'; 0");
    EXPECT_TRUE(runUntil([&] { return uri() == server_.url("/next") && loaded(); },
                         std::chrono::seconds(5)));
    EXPECT_EQ(page_->sheet(), nullptr);
}

// A frame's script, as the address of a data: frame (`%` and `#` escaped).
std::string dataFrame(const std::string& script) {
    GCharPtr escaped(g_uri_escape_string(("<script>" + script + "</script>").c_str(),
                                         "<>/()=;'{}[],+:!.?", FALSE));
    return std::string("data:text/html,") + escaped.get();
}

TEST_F(HostileSiteTest, TheMainPageHandsNothingOutForFramesOfAnotherOrigin) {
    const Texts schemes = {"tel", "smb", "evilapp", "x-probe", "http", "text"};
    for (const auto& scheme : schemes)
        std::remove(handlerRecord(scheme).c_str());
    std::vector<std::string> dropped;
    Trace::setSink([&dropped](const std::string& line) {
        if (line.find(" dropped navigation ") != std::string::npos)
            dropped.push_back(line);
    });
    Trace::enable(true);
    // Frames that navigate in a loop to other applications, a file share,
    // the web and a local file, and one that adds web frames.
    const std::string loop =
        "var to = ['evilapp://x?arg=--evil', 'smb://127.0.0.1/share', 'x-probe:1', "
        "'tel:+86-frame', '" +
        server_.url("/out") +
        "']; var n = 0; (function go() { location.href = to[n % to.length];"
        " if (++n < 20) setTimeout(go, 30); else parent.postMessage(location.protocol, '*');"
        " })();";
    std::string srcdoc;
    for (const char c : "<script>" + loop + "</script>")
        srcdoc += c == '\'' ? std::string("&#39;") : std::string(1, c);
    const std::string frames =
        "for (var i = 0; i < 10; ++i) { var f = document.createElement('iframe');"
        " f.src = '" +
        server_.url("/framed") +
        "?' + i; document.documentElement.appendChild(f); }"
        " parent.postMessage('frames', '*');";
    const std::string layer =
        "document.write(\"<a id=x href='evilapp://click?arg=--evil' style='display:block;"
        "height:300px'>accept</a>\");";
    ASSERT_TRUE(openMain(
        "<!doctype html><meta charset=utf-8><body style='margin:0'>"
        "<a id=own href='tel:+86-own' style='display:block;height:60px'>call</a>"
        "<script>window.done = []; addEventListener('message', function (e) {"
        " done.push(e.data); });"
        "</script><iframe id=loop src=\"" +
        dataFrame(loop) + "\"></iframe><iframe sandbox='allow-scripts' srcdoc='" + srcdoc +
        "'></iframe><iframe src=\"" + dataFrame("location.href = 'file:///etc/hostname';") +
        "\"></iframe><iframe src=\"" + dataFrame(frames) +
        "\"></iframe><iframe id=layer style='width:300px;height:300px;border:0' src=\"" +
        dataFrame(layer) + "\"></iframe>"));
    ASSERT_TRUE(runUntil([&] { return evalMain("window.done.length") == "3"; }))
        << evalMain("window.done");
    // A click of the user's inside a frame of another origin is not the page's.
    ASSERT_TRUE(clickElement("layer", 1, host_->webView()));
    runFor(milliseconds(1500));
    for (const auto& scheme : schemes)
        EXPECT_EQ(launches(scheme).size(), 0u) << scheme;
    EXPECT_EQ(host_->sheet(), nullptr);
    EXPECT_TRUE(hits_.empty());
    std::printf("navigations of frames of another origin dropped: %zu\n", dropped.size());
    EXPECT_GE(dropped.size(), 40u);
    Trace::enable(false);
    Trace::setSink(nullptr);

    // The page's own link, clicked, leaves at once, beside those frames.
    ASSERT_TRUE(clickElement("own", 1, host_->webView()));
    EXPECT_TRUE(runUntil([&] { return launches("tel").size() == 1; }));
    EXPECT_EQ(launches("tel"), Texts{"tel:+86-own"});
    // Its script, later than a click's gesture lasts, asks first.
    evalMain("document.querySelectorAll('iframe').forEach(function (f) { f.remove(); });"
             "setTimeout(function () { location.href = 'x-probe:own'; }, 1200); 0");
    ASSERT_TRUE(runUntil([&] { return host_->sheet() != nullptr; }));
    auto texts = textsIn(host_->sheet());
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "要用“x-probe recorder”打开吗？\nx-probe:own");
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(runUntil([&] { return host_->sheet() == nullptr; }));
    runFor(milliseconds(500));
    EXPECT_EQ(launches("x-probe").size(), 0u);
}

TEST_F(HostileSiteTest, OnlyALinkToCallOrMailOpensOnAClickEveryOtherApplicationAsks) {
    std::remove(handlerRecord("tel").c_str());
    std::remove(handlerRecord("evilapp").c_str());
    pages_["/layer"] = {
        "text/html",
        "<!doctype html><body style='margin:0'>"
        "<a id=tel href='tel:+86-link' style='display:block;height:40px'>call</a>"
        "<a id=app href='evilapp://link' style='display:block;height:40px'>app</a>"
        "<div id=layer style='position:fixed;top:100px;left:0;right:0;bottom:0'>accept</div>"
        "<script>document.getElementById('layer').addEventListener('click', function () {"
        "  if (!window.later) location.href = 'evilapp://layer?arg=--evil';"
        "  else setTimeout(function () { location.href = 'evilapp://later'; }, 800); });"
        "</script>",
        ""};
    open(server_.url("/layer"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    // A layer over the page, clicked at once or after a while, and a link
    // to another application: each asks, naming the application.
    const std::pair<const char*, const char*> clicks[] = {{"layer", "evilapp://layer?arg=--evil"},
                                                          {"later", "evilapp://later"},
                                                          {"app", "evilapp://link"}};
    for (const auto& [what, address] : clicks) {
        if (std::string(what) == "later")
            eval("window.later = true; 0");
        ASSERT_TRUE(clickElement(std::string(what) == "app" ? "app" : "layer", 1)) << what;
        ASSERT_TRUE(runUntil([&] { return page_->sheet() != nullptr; })) << what;
        const auto texts = textsIn(page_->sheet());
        ASSERT_EQ(texts.size(), 3u) << what;
        EXPECT_EQ(texts[0], std::string("要用“evilapp recorder”打开吗？\n") + address) << what;
        EXPECT_EQ(launches("evilapp").size(), 0u) << what;
        if (std::string(what) == "app")
            g_signal_emit_by_name(buttonLabelled(page_->sheet(), "打开"), "clicked");
        else
            ASSERT_TRUE(key("Escape")) << what;
        ASSERT_TRUE(runUntil([&] { return page_->sheet() == nullptr; })) << what;
    }
    EXPECT_TRUE(runUntil([&] { return launches("evilapp").size() == 1; }));
    EXPECT_EQ(launches("evilapp"), Texts{"evilapp://link"});
    // A link to a telephone number opens on the click.
    ASSERT_TRUE(clickElement("tel", 1));
    EXPECT_TRUE(runUntil([&] { return launches("tel").size() == 1; }));
    EXPECT_EQ(page_->sheet(), nullptr);
}

TEST_F(HostileSiteTest, DialogsInALoopCannotHoldTheWindow) {
    const std::string loop = "for (var i = 0; i < 30; ++i) alert('frame ' + i);"
                             " parent.postMessage('done', '*');";
    const std::string page = "<!doctype html><script>window.done = 0;"
                             " addEventListener('message', function () { ++done; });</script>"
                             "<iframe srcdoc=\"<script>top.addEventListener('load', function"
                             " () { setTimeout(function () { alert('same'); }, 200); });"
                             "</script>\"></iframe>"
                             "<iframe src=\"" +
                             dataFrame(loop) + "\"></iframe>";
    // The main page: a frame of another origin's dialogs are answered
    // unseen; the page's own, and those of its own origin's frames, show.
    ASSERT_TRUE(openMain(page));
    ASSERT_TRUE(runUntil([&] { return host_->sheet() != nullptr; }));
    EXPECT_EQ(textsIn(host_->sheet()), (Texts{"same", "好"}));
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(runUntil([&] { return evalMain("window.done") == "1"; }));
    EXPECT_EQ(host_->sheet(), nullptr);
    evalMain("setTimeout(function () { alert('own'); }, 0); 0");
    ASSERT_TRUE(runUntil([&] { return host_->sheet() != nullptr; }));
    EXPECT_EQ(textsIn(host_->sheet()), (Texts{"own", "好"}));
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(runUntil([&] { return host_->sheet() == nullptr; }));
    closeWindow(host_, window_);

    // The in-app page (which loads no data: frame): after two in a row, an
    // offer to stop them, which Escape takes.
    pages_["/alerts"] = {"text/html",
                         "<!doctype html><script>window.done = 0; addEventListener('message',"
                         " function () { ++done; });</script><iframe sandbox='allow-scripts"
                         " allow-modals' srcdoc=\"<script>" +
                             loop + "</script>\"></iframe>",
                         ""};
    open(server_.url("/alerts"));
    for (const auto* alert : {"frame 0", "frame 1"}) {
        const auto shown = [&] { return textsIn(page_->sheet()) == Texts{alert, "好"}; };
        ASSERT_TRUE(runUntil(shown)) << alert;
        ASSERT_TRUE(key("Escape"));
    }
    ASSERT_TRUE(runUntil([&] {
        return page_->sheet() != nullptr && textsIn(page_->sheet())[0] == DialogRun::kOffer;
    }));
    EXPECT_EQ(textsIn(page_->sheet()),
              (Texts{DialogRun::kOffer, DialogRun::kStop, DialogRun::kAllow}));
    EXPECT_EQ(gtk_window_get_focus(window_), buttonLabelled(page_->sheet(), DialogRun::kStop));
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(runUntil([&] { return eval("window.done") == "1"; }));
    EXPECT_EQ(page_->sheet(), nullptr);
}

// Saves a download through the save dialog `saver` into `folder` as `name`.
void saveInto(GtkWindow* saver, const std::string& folder, const std::string& name) {
    auto dir = GObjectPtr<GFile>::adopt(g_file_new_for_path(folder.c_str()));
    const auto path = folder + "/" + name;
    ASSERT_TRUE(runUntil([&] {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(saver), dir.get(), nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(saver), name.c_str());
        runFor(milliseconds(300));
        auto chosen = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(saver)));
        return chosen && g_file_peek_path(chosen.get()) == path;
    }));
    gtk_dialog_response(GTK_DIALOG(saver), GTK_RESPONSE_ACCEPT);
}

TEST_F(HostileSiteTest, ALinkThatTurnsIntoADownloadLeavesThePageAsItWas) {
    pages_["/links"] = {"text/html",
                        "<!doctype html><meta charset=utf-8><title>课表</title>"
                        "<p style='font-size:40px'><a id=att href=/attach>attachment</a></p>"
                        "<p style='font-size:40px'><a id=bin href=/file.bin>binary</a></p>",
                        ""};
    pages_["/attach"] = {"text/plain", "the attachment", "attachment; filename=timetable.txt"};
    pages_["/file.bin"] = {"application/octet-stream", "the binary", ""};
    open(server_.url("/links"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    const auto downloads = homeFolder() + "/Downloads";
    // An attachment, cancelled; a file the engine cannot show, saved.
    for (const auto& [link, name, save] :
         {std::tuple{"att", "timetable.txt", false}, std::tuple{"bin", "file.bin", true}}) {
        ASSERT_TRUE(clickElement(link, 1)) << link;
        GtkWindow* saver = nullptr;
        ASSERT_TRUE(runUntil([&] { return (saver = findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG)); }))
            << link;
        EXPECT_STREQ(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(saver)), name);
        // The dialog starts in the user's Downloads folder (which it may
        // read only after it shows).
        std::string start;
        EXPECT_TRUE(runUntil(
            [&] {
                auto folder = GObjectPtr<GFile>::adopt(
                    gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(saver)));
                start = folder ? g_file_peek_path(folder.get()) : "";
                return start == downloads;
            },
            std::chrono::seconds(5)))
            << link << ": " << start;
        // While it asks, the page is still the page.
        EXPECT_EQ(eval("document.title"), R"("课表")") << link;
        EXPECT_EQ(page_->failurePanel(), nullptr) << link;
        if (!save) {
            screenshot("download-asking-390x844");
            gtk_dialog_response(GTK_DIALOG(saver), GTK_RESPONSE_CANCEL);
        } else {
            TempDir target;
            saveInto(saver, target.path(), name);
            EXPECT_TRUE(
                runUntil([&] { return readFile(target.path() + "/" + name) == "the binary"; }));
            EXPECT_TRUE(runUntil([&] {
                const auto texts = textsIn(page_->widget());
                return std::find(texts.begin(), texts.end(), PageDownloads::savedText(name)) !=
                       texts.end();
            }));
            runFor(milliseconds(500)); // the toast slides in
            screenshots("download-from-link");
        }
        ASSERT_TRUE(runUntil([&] { return !findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG); }));
        runFor(milliseconds(800));
        EXPECT_EQ(page_->failurePanel(), nullptr) << link;
        EXPECT_EQ(uri(), server_.url("/links")) << link;
        EXPECT_EQ(eval("document.getElementById('bin') !== null"), "true") << link;
    }
    EXPECT_FALSE(dismissed_);
}

TEST_F(HostileSiteTest, EscapeInAFieldIsTheFieldsAndTypedFormsAskBeforeClosing) {
    pages_["/form"] = {"text/html",
                       "<!doctype html><meta charset=utf-8><body style='height:600px'>"
                       "<input id=field style='font-size:30px'><p id=out>outside</p>",
                       ""};
    open(server_.url("/form"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    ASSERT_TRUE(clickElement("field", 1));
    ASSERT_TRUE(runUntil([&] { return eval("document.activeElement.id") == R"("field")"; }));
    ASSERT_TRUE(focus() && xdotool({"type", "abc"}));
    ASSERT_TRUE(
        runUntil([&] { return eval("document.getElementById('field').value") == R"("abc")"; }));
    // Escape in the field belongs to the field.
    ASSERT_TRUE(key("Escape"));
    runFor(milliseconds(500));
    EXPECT_FALSE(dismissed_);
    EXPECT_EQ(page_->sheet(), nullptr);
    EXPECT_EQ(eval("document.getElementById('field').value"), R"("abc")");

    // Out of the field, every way of closing asks first; 留下 keeps it all.
    ASSERT_TRUE(clickElement("out", 1));
    ASSERT_TRUE(runUntil([&] { return eval("document.activeElement.id") != R"("field")"; }));
    const std::vector<std::pair<std::string, std::function<bool()>>> ways = {
        {"Escape", [&] { return key("Escape"); }},
        {"ctrl+w", [&] { return key("ctrl+w"); }},
        {"关闭", [&] { return clickOn(buttonLabelled(page_->widget(), "关闭")); }},
        {"back", [&] { return gtk_widget_activate_action(page_->widget(), "page.back", nullptr); }},
    };
    for (const auto& [name, way] : ways) {
        ASSERT_TRUE(way()) << name;
        ASSERT_TRUE(runUntil([&] { return page_->sheet() != nullptr; }, std::chrono::seconds(5)))
            << name;
        const auto texts = textsIn(page_->sheet());
        ASSERT_EQ(texts.size(), 3u) << name;
        EXPECT_EQ(texts[0], WebPageViewController::kLeaveQuestion) << name;
        EXPECT_EQ((Texts{texts[1], texts[2]}), (Texts{"留下", "离开"})) << name;
        // The safe answer has the focus: Return stays.
        EXPECT_EQ(gtk_window_get_focus(window_), buttonLabelled(page_->sheet(), "留下")) << name;
        if (name == "Escape")
            screenshots("leave-question");
        ASSERT_TRUE(key("Return")) << name;
        ASSERT_TRUE(runUntil([&] { return page_->sheet() == nullptr; })) << name;
        runFor(milliseconds(300));
        EXPECT_FALSE(dismissed_) << name;
        EXPECT_EQ(eval("document.getElementById('field').value"), R"("abc")") << name;
    }
    // 离开 lets it go, asked once.
    ASSERT_TRUE(key("ctrl+w"));
    ASSERT_TRUE(runUntil([&] { return page_->sheet() != nullptr; }));
    ASSERT_TRUE(clickOn(buttonLabelled(page_->sheet(), "离开")));
    EXPECT_TRUE(runUntil([&] { return dismissed_; }, std::chrono::seconds(5)));
    EXPECT_EQ(page_->sheet(), nullptr);
}

TEST_F(HostileSiteTest, APageThatAsksBeforeUnloadAsksOnceWhenClosedAndNeverHolds) {
    // A site's "leave this page?", and one whose question never comes back.
    pages_["/stay"] = {"text/html",
                       "<!doctype html><body style='height:600px'><script>"
                       "window.onbeforeunload = function (e) {"
                       "  e.preventDefault(); e.returnValue = 'stay'; return 'stay'; };"
                       "</script>",
                       ""};
    pages_["/hang"] = {"text/html",
                       "<!doctype html><body style='height:600px'><script>"
                       "window.onbeforeunload = function () { for (;;) {} };</script>",
                       ""};
    // Slower than the engine's own wait for a page to let go (50 ms).
    pages_["/slow"] = {"text/html",
                       "<!doctype html><body style='height:600px'><script>"
                       "window.onbeforeunload = function (e) {"
                       "  for (var t = Date.now(); Date.now() - t < 400;) {}"
                       "  e.preventDefault(); e.returnValue = 'stay'; return 'stay'; };"
                       "</script>",
                       ""};
    open(server_.url("/stay"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    // The page has had the user's attention, which a leave question needs.
    ASSERT_TRUE(attend());
    for (const char* way : {"Escape", "ctrl+w"}) {
        ASSERT_TRUE(key(way)) << way;
        ASSERT_TRUE(runUntil([&] { return page_->sheet() != nullptr; }, std::chrono::seconds(5)))
            << way;
        EXPECT_EQ(textsIn(page_->sheet())[0], WebPageViewController::kLeaveQuestion) << way;
        ASSERT_TRUE(key("Escape")) << way; // 留下
        ASSERT_TRUE(runUntil([&] { return page_->sheet() == nullptr; })) << way;
        runFor(milliseconds(500));
        EXPECT_FALSE(dismissed_) << way;
    }
    // Staying holds while the web process is slow to hear it: the engine
    // gives it 50 ms and then says "close" by itself.
    ASSERT_TRUE(key("ctrl+w"));
    ASSERT_TRUE(runUntil([&] { return page_->sheet() != nullptr; }, std::chrono::seconds(5)));
    const auto web = webProcesses();
    ASSERT_FALSE(web.empty());
    for (const pid_t pid : web)
        kill(pid, SIGSTOP);
    ASSERT_TRUE(key("Escape")); // 留下
    runFor(milliseconds(400));
    for (const pid_t pid : web)
        kill(pid, SIGCONT);
    runFor(milliseconds(500));
    EXPECT_FALSE(dismissed_) << "the page closed after the user chose to stay";
    EXPECT_EQ(page_->sheet(), nullptr);

    ASSERT_TRUE(clickOn(buttonLabelled(page_->widget(), "关闭")));
    ASSERT_TRUE(runUntil([&] { return page_->sheet() != nullptr; }, std::chrono::seconds(5)));
    ASSERT_TRUE(clickOn(buttonLabelled(page_->sheet(), "离开")));
    EXPECT_TRUE(runUntil([&] { return dismissed_; }, std::chrono::seconds(5)));
    runFor(milliseconds(300));
    EXPECT_EQ(page_->sheet(), nullptr);

    open(server_.url("/slow"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    ASSERT_TRUE(attend());
    ASSERT_TRUE(key("ctrl+w"));
    ASSERT_TRUE(
        runUntil([&] { return page_->sheet() != nullptr || dismissed_; }, std::chrono::seconds(5)));
    ASSERT_FALSE(dismissed_) << "a slow site's question was not waited for";
    ASSERT_TRUE(clickOn(buttonLabelled(page_->sheet(), "离开")));
    EXPECT_TRUE(runUntil([&] { return dismissed_; }, std::chrono::seconds(5)));

    open(server_.url("/hang"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    ASSERT_TRUE(attend());
    StallMeter meter;
    ASSERT_TRUE(key("ctrl+w"));
    EXPECT_TRUE(runUntil([&] { return dismissed_; }, std::chrono::seconds(10)));
    EXPECT_LT(meter.longestMs(), 1000.0);

    // Gone while it still waits for that page: its view goes too (checked
    // as the test ends).
    open(server_.url("/hang"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    ASSERT_TRUE(attend());
    ASSERT_TRUE(key("ctrl+w"));
    runFor(milliseconds(500));
    EXPECT_FALSE(dismissed_);
    page_.reset();
}

TEST_F(HostileSiteTest, AMouseDragFromTheLeftEdgeSelectsAndNeverCloses) {
    pages_["/text"] = {"text/html",
                       "<!doctype html><meta charset=utf-8><body style='margin:0'>"
                       "<p id=text style='font-size:30px;margin:0;padding-top:100px'>"
                       "选择这一行文字 select this line of text</p>",
                       ""};
    open(server_.url("/text"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    ASSERT_TRUE(focus());
    auto* view = GTK_WIDGET(page_->webView());
    graphene_point_t from = GRAPHENE_POINT_INIT(4, 115), at;
    ASSERT_TRUE(gtk_widget_compute_point(view, GTK_WIDGET(window_), &from, &at));
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window_), &sx, &sy);
    const int x = int(at.x + sx), y = int(at.y + sy);
    std::vector<std::string> drag = {"mousemove",       "--window",  xid(), std::to_string(x),
                                     std::to_string(y), "mousedown", "1"};
    for (int step = 1; step <= 10; ++step)
        drag.insert(drag.end(), {"mousemove", "--window", xid(), std::to_string(x + step * 25),
                                 std::to_string(y)});
    drag.insert(drag.end(), {"mouseup", "1"});
    ASSERT_TRUE(xdotool(drag));
    runFor(milliseconds(800));
    EXPECT_FALSE(dismissed_);
    EXPECT_NE(eval("window.getSelection().toString()"), R"("")");
}

TEST_F(HostileSiteTest, WithoutABrowserTheBrowserButtonsSaySo) {
    auto browser = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme("http"));
    if (browser)
        GTEST_SKIP() << "this machine has a browser: " << g_app_info_get_id(browser.get());
    const auto told = [&] {
        const auto texts = textsIn(page_->widget());
        return std::find(texts.begin(), texts.end(), WebPageViewController::kNoBrowser) !=
               texts.end();
    };
    // The failure panel's button, and the page menu's item.
    open("http://127.0.0.1:9/");
    ASSERT_TRUE(runUntil([&] { return page_->failurePanel() != nullptr; }));
    ASSERT_TRUE(focus());
    ASSERT_TRUE(clickOn(buttonLabelled(page_->failurePanel(), "用浏览器打开")));
    EXPECT_TRUE(runUntil(told));
    runFor(milliseconds(500));
    screenshots("no-browser");
    pages_["/"] = {"text/html", kPlain, ""};
    open(server_.url("/"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    ASSERT_FALSE(told());
    ASSERT_TRUE(gtk_widget_activate_action(page_->widget(), "page.open-browser", nullptr));
    EXPECT_TRUE(runUntil(told));
}

TEST_F(HostileSiteTest, ASitesPromptAsksOnTheSheetWithABoundedField) {
    pages_["/"] = {"text/html", kPlain, ""};
    open(server_.url("/"));
    ASSERT_TRUE(runUntil([&] { return loaded(); }));
    const auto ask = [&](const std::string& text, const std::string& value) {
        eval("window.answer = undefined; setTimeout(function () { window.answer = prompt(" + text +
             ", " + value + "); }, 0); 0");
        if (!runUntil([&] { return page_->sheet() != nullptr; }))
            return false;
        // A third dialog in a row first offers to stop the site's dialogs:
        // this site may go on.
        if (textsIn(page_->sheet()).front() != DialogRun::kOffer)
            return true;
        return clickOn(buttonLabelled(page_->sheet(), DialogRun::kAllow)) && runUntil([&] {
                   return page_->sheet() != nullptr &&
                          textsIn(page_->sheet()).front() != DialogRun::kOffer;
               });
    };
    const auto field = [&]() -> GtkWidget* {
        auto* focused = gtk_window_get_focus(window_);
        while (focused && !GTK_IS_EDITABLE(focused))
            focused = gtk_widget_get_parent(focused);
        return focused && gtk_widget_is_ancestor(focused, page_->sheet()) ? focused : nullptr;
    };
    // The field has the keys and the site's text; Return gives what was typed.
    ASSERT_TRUE(ask("'你的学号？'", "'2024'"));
    auto texts = textsIn(page_->sheet());
    EXPECT_EQ(texts[0], "你的学号？");
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), "确定") != texts.end());
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), "取消") != texts.end());
    ASSERT_NE(field(), nullptr);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field())), "2024");
    screenshots("prompt");
    ASSERT_TRUE(key("ctrl+a"));
    ASSERT_TRUE(focus() && xdotool({"type", "123"}));
    ASSERT_TRUE(key("Return"));
    EXPECT_TRUE(runUntil([&] { return eval("window.answer") == R"("123")"; }))
        << eval("window.answer");
    EXPECT_EQ(page_->sheet(), nullptr);

    // Escape answers null.
    ASSERT_TRUE(ask("'再说一次'", "''"));
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(runUntil([&] { return eval("window.answer === null") == "true"; }));
    EXPECT_FALSE(dismissed_);

    // A huge default text is cut to the field's bound, and 确定 gives it.
    ASSERT_TRUE(ask("'长'", "'x'.repeat(1000000)"));
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(characters(gtk_editable_get_text(GTK_EDITABLE(field()))),
              WebPageViewController::kPromptCharacters);
    ASSERT_TRUE(clickOn(buttonLabelled(page_->sheet(), "确定")));
    EXPECT_TRUE(runUntil([&] {
        return eval("window.answer && window.answer.length") ==
               std::to_string(WebPageViewController::kPromptCharacters);
    }));

    // Closing the page answers an open prompt with null, at once.
    ASSERT_TRUE(ask("'最后'", "'x'"));
    ASSERT_TRUE(clickOn(buttonLabelled(page_->widget(), "关闭")));
    EXPECT_TRUE(runUntil([&] { return dismissed_; }));
    EXPECT_TRUE(runUntil([&] { return eval("window.answer === null") == "true"; }));
}

} // namespace

int main(int argc, char** argv) {
    usePrivateDirectories();
    g_set_application_name("Korvel tests");
    // Downloads the engine would save on its own land in the Downloads
    // folder of a private home folder.
    static TempDir home;
    g_setenv("HOME", home.path().c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (home.path() + "/.config").c_str(), TRUE);
    // A Downloads folder named as the desktop names it.
    g_mkdir_with_parents((home.path() + "/Downloads").c_str(), 0700);
    home.write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) { // listing needs no display
        registerHandlers();
        Stylesheet::adoptThemeVariant(); // as the program does
        gtk_init();
        adw_init();
        Stylesheet::install();
    }
    return RUN_ALL_TESTS();
}
