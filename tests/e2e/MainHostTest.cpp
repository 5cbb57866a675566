// The real main page host in a real window: page load, the bridge script,
// both bridge channels, the navigation policy and the page's panels.

#include "HostWindow.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "ViewRelease.h"
#include "Widgets.h"
#include "app/WebViewController.h"
#include "app/WindowSnapshot.h"
#include "bridge/Bridge.h"
#include "net/BufferPool.h"
#include "net/Net.h"
#include "platform/PrivateTempDir.h"
#include "platform/Trace.h"
#include "platform/UserAgent.h"
#include "services/EventTime.h"
#include "shellkit/Stylesheet.h"

#include <adwaita.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace korvel;
using namespace korvel::test;
using nlohmann::json;

namespace {

// Collects what the page receives through its callbacks.
constexpr const char* kTestPage = R"html(<!doctype html><meta charset="utf-8">
<script>
  window.results = {};
  window.wakes = [];
  window.__nativeDone = function (id, text) { window.results[id] = text; };
  window.__bgWake = function (id) { window.wakes.push(id); };
</script>
<a id="out" href="https://example.com/elsewhere">out</a>
<p>test page</p>)html";

class MainHostTest : public ::testing::Test {
  protected:
    ViewsReleased released_; // first, so it checks after the rest has gone
    void SetUp() override {
        jar_ = GObjectPtr<SoupCookieJar>::adopt(soup_cookie_jar_new());
        NetConfig config;
        config.baseUrl = server_.url("");
        config.cookieJar = jar_.get();
        net_ = std::make_shared<Net>(std::move(config));
    }

    void TearDown() override { closeWindow(host_, window_); }

    // Shows the host for `pageDir` (none: a page directory that does not exist).
    void open(const std::string& pageDir) {
        WebViewController::Options options;
        options.pageCandidates = {pageDir};
        options.openExternally = [this](const std::string& uri) { opened_.push_back(uri); };
        host_ = WebViewController::create(net_, std::move(options));
        ASSERT_TRUE(window_ = showInWindow(*host_, 390, 700));
    }

    void openTestPage(const std::string& page = kTestPage) {
        dir_.write("web/index.html", page);
        open(dir_.path() + "/web");
    }

    std::string eval(const std::string& script) { return evalJson(host_->webView(), script); }

    // Saves a picture of `window` when KORVEL_SCREENSHOT_DIR is set: to
    // look at, not to compare.
    static void screenshot(GtkWidget* window, const std::string& name) {
        const char* dir = g_getenv("KORVEL_SCREENSHOT_DIR");
        if (!dir)
            return;
        // A dialog may take a second layout to settle on its size.
        runFor(std::chrono::milliseconds(1000));
        bool saved = false;
        WindowSnapshot::save(window, nullptr, std::string(dir) + "/" + name + ".png",
                             [&saved](const std::string&) { saved = true; });
        runUntil([&] { return saved; });
    }

    // About 600 KiB, which reaches the page in parts: markup with a few
    // Chinese characters (the relay writes those as escapes), then dense
    // Chinese with emoji and control characters (written as they are).
    static std::string largeBody() {
        std::string body;
        while (body.size() < 300 * 1024)
            body += "<tr><td class=\"c\">plain markup \\ 课</td><td>'x'</td></tr>\n";
        while (body.size() < 600 * 1024)
            body += "中文课程表😀\x01\t\u2028";
        return body;
    }

    // About `kib` KiB of markup whose letters tell one size from another.
    static std::string sizedBody(int kib) {
        const std::string line =
            "<td class=\"q\">" + std::string(40, static_cast<char>('a' + kib % 26)) + " 课</td>\n";
        std::string body;
        while (body.size() < static_cast<size_t>(kib) * 1024)
            body += line;
        return body;
    }

    // Waits for window.results[id] and gives the parsed result record.
    json resultFor(int64_t id) {
        const std::string probe = "window.results[" + std::to_string(id) + "] ?? null";
        std::string text;
        runUntil([&] {
            text = eval(probe);
            return text != "null" && !text.empty();
        });
        if (text == "null" || text.empty())
            return nullptr;
        return json::parse(json::parse(text).get<std::string>());
    }

    LocalServer server_{[this](SoupServerMessage* msg, const char* path) { serve(msg, path); }};
    virtual void serve(SoupServerMessage* msg, const char* path) {
        seen_.push_back(std::string(soup_server_message_get_method(msg)) + " " + path);
        std::string body = "hello";
        if (g_str_equal(path, "/tricky"))
            body = "line\nfeed \"quote\" back\\slash \u2028 sep\x01 中文";
        else if (g_str_equal(path, "/large"))
            body = largeBody();
        else if (g_str_has_prefix(path, "/sized/"))
            body = sizedBody(std::atoi(path + 7));
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, body.data(),
                                         body.size());
    }

    TempDir dir_;
    GObjectPtr<SoupCookieJar> jar_;
    std::shared_ptr<Net> net_;
    std::shared_ptr<WebViewController> host_;
    GtkWindow* window_ = nullptr;
    std::vector<std::string> opened_;
    std::vector<std::string> seen_;
};

TEST_F(MainHostTest, AnswersSynchronousCallsThroughThePrompt) {
    openTestPage();
    EXPECT_EQ(eval("typeof window.Android"), "\"object\"");
    EXPECT_EQ(eval("Android.openApp('com.example')"), "\"notinstalled\"");
    EXPECT_EQ(eval("Android.hasApp('x')"), "false");
    EXPECT_EQ(eval("Android.cxLoadCookies('[]')"), "0"); // not wired yet: "" reads as 0
    // What the session's keyring holds is the other tests' as well.
    EXPECT_EQ(eval("typeof Android.loadCred()"), "\"string\"");
    // Fixed answers that never reach the shell.
    EXPECT_EQ(eval("[Android.dingState(), Android.dingList(), Android.dingGrant(), "
                   "Android.wxState(), Android.permState(), Android.permOpen(), "
                   "Android.dingClear() === undefined, Android.wxLogin() === undefined]"),
              R"(["","[]",false,"","","这个版本打不开系统设置",true,true])");
    // Any other prompt is answered null at once, with no panel: the wire
    // text written by script itself too, since it lacks the capability.
    EXPECT_EQ(eval("window.prompt('name?', 'x')"), "null");
    EXPECT_EQ(eval("window.prompt('KVL:openApp')"), "null");
    EXPECT_EQ(eval("window.prompt('kvl:openApp')"), "null");
    EXPECT_EQ(eval("window.prompt('kvl:')"), "null");
    // A page that replaces window.prompt later still reaches the shell.
    EXPECT_EQ(eval("window.prompt = () => 'spoof'; Android.openApp('x')"), "\"notinstalled\"");
}

TEST_F(MainHostTest, FramesArgumentsAsTheShellExpects) {
    openTestPage();
    std::vector<std::vector<std::string>> calls;
    for (const char* name : {"saveCred", "addCalendar", "openWebEx", "cookie", "shareFile"}) {
        host_->bridge().commands().route(name, [&calls, name](const CommandTable::Args& a) {
            auto row = a;
            row.insert(row.begin(), name);
            calls.push_back(row);
            return std::string("42abc");
        });
    }
    eval("Android.saveCred('a', null)");
    eval("Android.addCalendar('t', 'd', 'l', 1700000000000, undefined, true)");
    eval("Android.openWebEx('https://a/', 'T')");
    eval("Android.cookie('u')");
    eval("Android.shareFile('a.ics', 'BEGIN', 'text/calendar')");
    using Row = std::vector<std::string>;
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], (Row{"saveCred", "a", ""}));
    EXPECT_EQ(calls[1], (Row{"addCalendar", "t", "d", "l", "1700000000000", "", "1"}));
    EXPECT_EQ(calls[2], (Row{"openWebEx", "https://a/", "T", "0"}));
    EXPECT_EQ(calls[3], (Row{"cookie", "u", ""}));
    EXPECT_EQ(calls[4], (Row{"shareFile", "a.ics", "BEGIN"}));
    // syncInt parses the leading number; syncBool wants exactly "1".
    host_->bridge().commands().route("cxLoadCookies",
                                     [](const CommandTable::Args&) { return std::string("12 x"); });
    host_->bridge().commands().route(
        "cxClearCookies", [](const CommandTable::Args&) { return std::string("fail: x"); });
    host_->bridge().commands().route("clearCookies",
                                     [](const CommandTable::Args&) { return std::string("1 "); });
    EXPECT_EQ(
        eval("[Android.cxLoadCookies('[]'), Android.cxClearCookies(), Android.clearCookies()]"),
        "[12,0,false]");
}

TEST_F(MainHostTest, RelaysRequestsAndDeliversResultsAsStrings) {
    openTestPage();
    eval("Android.req2(7, 'POST', '/form', 'a=1', '', '{\"X-Test\":\"yes\"}'); 0");
    eval("Android.req(0, '', '/plain'); 0");
    eval("Android.req(9, 'GET', '/tricky'); 0");

    auto seven = resultFor(7);
    ASSERT_TRUE(seven.is_object());
    EXPECT_EQ(seven["status"], 200);
    EXPECT_EQ(seven["body"], "hello");
    EXPECT_EQ(seven["url"], server_.url("/form"));
    auto zero = resultFor(0);
    ASSERT_TRUE(zero.is_object());
    EXPECT_EQ(zero["url"], server_.url("/plain"));
    auto nine = resultFor(9);
    ASSERT_TRUE(nine.is_object());
    EXPECT_EQ(nine["body"], "line\nfeed \"quote\" back\\slash \u2028 sep\x01 中文");
    EXPECT_NE(std::find(seen_.begin(), seen_.end(), "POST /form"), seen_.end());
    EXPECT_NE(std::find(seen_.begin(), seen_.end(), "GET /plain"), seen_.end());

    // A page that replaces what the bridge script takes its answers with
    // still gets them, and only once.
    eval("Promise.prototype.then = function () { return this; }; Array.isArray = () => false;"
         "String.prototype.slice = () => ''; String.prototype.indexOf = () => -1;"
         "window.Number = () => 0;"
         "window.count = 0; const done = window.__nativeDone;"
         "window.__nativeDone = (id, t) => { window.count++; done(id, t); };"
         "Android.req(10, 'GET', '/tricky'); 0");
    auto ten = resultFor(10);
    ASSERT_TRUE(ten.is_object());
    EXPECT_EQ(ten["body"], nine["body"]);
    EXPECT_EQ(eval("window.count"), "1");
}

TEST_F(MainHostTest, RelaysLargeAnswersWholeThroughTheParts) {
    openTestPage();
    eval("Android.req(21, 'GET', '/large'); 0");
    const auto result = resultFor(21);
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["status"], 200);
    EXPECT_TRUE(result["body"] == largeBody()); // not printed: 600 KiB
    EXPECT_EQ(eval("window[Symbol.for('korvel.answerParts')].size"), "0");
}

TEST_F(MainHostTest, RelaysEachLargeAnswerWithNothingOfTheOneBefore) {
    openTestPage();
    // Each answer takes the room the one before left, a longer one's too.
    const int sizes[] = {4096, 1536, 3072};
    for (int i = 0; i < 3; ++i) {
        eval("Android.req(" + std::to_string(30 + i) + ", 'GET', '/sized/" +
             std::to_string(sizes[i]) + "'); 0");
        const auto result = resultFor(30 + i);
        ASSERT_TRUE(result.is_object());
        EXPECT_TRUE(result["body"] == sizedBody(sizes[i])) << sizes[i] << " KiB"; // not printed
        if (i == 0) {
            EXPECT_GT(BufferPool::shared().keptBytes(), 0u) << "nothing kept to reuse";
        }
    }
}

TEST_F(MainHostTest, ReadsRequestIdsAsNumbersAndRelaysOnlyTheBridgeScriptsMessages) {
    openTestPage();
    eval("Android.req('4', 'GET', '/textid'); Android.req(3.9, 'GET', '/fraction');"
         "Android.req(-12, 'GET', '/negative'); Android.req(2 ** 53, 'GET', '/big-id'); 0");
    auto three = resultFor(3);
    ASSERT_TRUE(three.is_object());
    EXPECT_EQ(three["url"], server_.url("/fraction"));
    EXPECT_EQ(resultFor(-12)["url"], server_.url("/negative"));
    EXPECT_EQ(resultFor(9007199254740992)["url"], server_.url("/big-id"));
    auto zero = resultFor(0);
    ASSERT_TRUE(zero.is_object());
    EXPECT_EQ(zero["url"], server_.url("/textid"));

    // Messages the page's script writes itself carry no capability, or a
    // wrong one: dropped, and said in the trace.
    std::vector<std::string> lines;
    Trace::setSink([&lines](const std::string& line) { lines.push_back(line); });
    Trace::enable(true);
    const std::string post = "window.webkit.messageHandlers.kvl.postMessage";
    eval(post + "('kvl:req\\u00015\\u0001GET\\u0001/written\\u0001\\u0001\\u0001'); 0");
    eval(post + "('kvl:0123456789abcdef0123456789abcdefreq\\u00016\\u0001GET\\u0001/guessed"
                "\\u0001\\u0001\\u0001'); 0");
    // The old form of a request, an object: not a request at all.
    eval(post + "({k: 'req', id: 7, path: '/upper'}); 0");
    eval("Android.req(8, 'GET', '/after'); 0");
    ASSERT_TRUE(resultFor(8).is_object());
    Trace::enable(false);
    Trace::setSink(nullptr);
    EXPECT_EQ(eval("[5, 6, 7].map(id => window.results[id] === undefined)"), "[true,true,true]");
    for (const char* path : {"GET /written", "GET /guessed", "GET /upper"})
        EXPECT_EQ(std::find(seen_.begin(), seen_.end(), path), seen_.end()) << path;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("refused message") != std::string::npos;
                            }),
              2);
}

// Frames of another origin: a data: frame, two sandboxed srcdoc frames (one
// of them allowed to show panels) and a file of the page's directory. Each tries both channels as
// the bridge script would, and tells the page what it got.
constexpr const char* kFrameProbe = R"js(
var r = {};
try { r.prompt = prompt('kvl:openApp'); } catch (e) { r.prompt = 'threw'; }
try { r.parent = typeof parent.Android; } catch (e) { r.parent = 'blocked'; }
r.own = typeof window.Android;
try {
  window.webkit.messageHandlers.kvl.postMessage('kvl:req\u000177\u0001GET\u0001/from-frame\u0001\u0001\u0001');
  r.posted = true;
} catch (e) { r.posted = false; }
parent.postMessage(JSON.stringify(r), '*');
)js";

TEST_F(MainHostTest, FramesOfAnotherOriginGetNothingFromTheShell) {
    const std::string probe = std::string("<script>") + kFrameProbe + "</script>";
    GCharPtr escaped(g_uri_escape_string(probe.c_str(), nullptr, FALSE));
    std::string srcdoc;
    for (const char c : probe)
        srcdoc += c == '"'   ? std::string("&quot;")
                  : c == '&' ? std::string("&amp;")
                             : std::string(1, c);
    // Documents of the page directory have opaque origins of their own in
    // this engine (file: access between documents is off), so a frame of
    // the page's own origin is one that inherits it: srcdoc, unsandboxed.
    dir_.write("web/frame.html", probe);
    const std::string same = "<script>let r; try { r = parent.Android.openApp('x'); } catch (e) "
                             "{ r = String(e); } parent.postMessage(JSON.stringify({same: r, "
                             "own: typeof window.Android}), '*');</script>";
    openTestPage(std::string(kTestPage) +
                 "<script>window.reports = []; addEventListener('message', e => "
                 "reports.push(JSON.parse(e.data)));</script>"
                 "<iframe src=\"data:text/html," +
                 escaped.get() +
                 "\"></iframe>"
                 "<iframe sandbox=\"allow-scripts allow-modals\" srcdoc=\"" +
                 srcdoc +
                 "\"></iframe>"
                 "<iframe sandbox=\"allow-scripts\" srcdoc=\"" +
                 srcdoc + "\"></iframe><iframe src=\"frame.html\"></iframe><iframe srcdoc=\"" +
                 same + "\"></iframe>");
    ASSERT_TRUE(runUntil([&] { return eval("reports.length") == "5"; }))
        << eval("JSON.stringify(reports)");
    const auto reports =
        json::parse(json::parse(eval("JSON.stringify(reports)")).get<std::string>());
    int strangers = 0;
    for (const auto& r : reports) {
        if (r.contains("same")) {
            // A frame of the page's own origin uses the page's object.
            EXPECT_EQ(r["same"], "notinstalled");
            EXPECT_EQ(r["own"], "undefined");
            continue;
        }
        ++strangers;
        EXPECT_TRUE(r["prompt"].is_null()) << r.dump();
        EXPECT_EQ(r["parent"], "blocked") << r.dump();
        EXPECT_EQ(r["own"], "undefined") << r.dump();
    }
    EXPECT_EQ(strangers, 4);
    // Nothing relayed, nothing answered for the ids they chose.
    eval("Android.req(78, 'GET', '/page'); 0");
    ASSERT_TRUE(resultFor(78).is_object());
    EXPECT_EQ(std::find(seen_.begin(), seen_.end(), "GET /from-frame"), seen_.end());
    EXPECT_EQ(eval("window.results[77] === undefined"), "true");
}

TEST_F(MainHostTest, GivesADocumentOutsideThePageDirectoryNoBridge) {
    openTestPage();
    webkit_web_view_load_uri(host_->webView(), "data:text/html,<p>elsewhere</p>");
    ASSERT_TRUE(runUntil([&] { return eval("location.protocol") == R"("data:")"; }));
    runUntil([&] { return eval("document.readyState") == R"("complete")"; });
    EXPECT_EQ(eval("typeof window.Android"), R"("undefined")");
    EXPECT_EQ(eval("prompt('kvl:openApp')"), "null");
    eval("window.webkit.messageHandlers.kvl.postMessage("
         "'kvl:req\\u00011\\u0001GET\\u0001/data\\u0001\\u0001\\u0001'); 0");
    runFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(seen_.empty());
}

TEST_F(MainHostTest, WakeFiresThePageTimer) {
    openTestPage();
    eval("Android.wake(5, 'soon'); Android.wake(6, -100); Android.wake(7, 20); 0");
    EXPECT_TRUE(runUntil([&] { return eval("window.wakes.length") == "3"; }));
    EXPECT_EQ(eval("window.wakes.slice().sort()"), "[5,6,7]");
}

TEST_F(MainHostTest, HandsLinksToTheSystemAndStaysOnThePage) {
    openTestPage(
        std::string(kTestPage) +
        R"(<iframe src="about:blank"></iframe><iframe src="data:text/html,<p>d"></iframe>)");
    const auto before = eval("location.href");
    eval("document.getElementById('out').click(); 0");
    ASSERT_TRUE(runUntil([&] { return !opened_.empty(); }));
    EXPECT_EQ(opened_.front(), "https://example.com/elsewhere");

    const auto frame = server_.url("/frame");
    eval("var f = document.createElement('iframe'); f.src = '" + frame +
         "';"
         "document.body.appendChild(f); 0");
    ASSERT_TRUE(runUntil([&] { return opened_.size() >= 2; }));
    EXPECT_EQ(opened_[1], frame);
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(eval("location.href"), before);
    EXPECT_EQ(opened_.size(), 2u); // about: and data: frames stayed inside
    EXPECT_TRUE(seen_.empty());    // and nothing was fetched
    EXPECT_FALSE(host_->failLabel());
}

TEST_F(MainHostTest, ShowsTheFatalMessageWithoutAPage) {
    open(dir_.path() + "/no-such-dir");
    ASSERT_TRUE(host_->failLabel());
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(host_->failLabel())),
                 "找不到内嵌页面：包里没有 web/index.html");
    EXPECT_TRUE(gtk_widget_get_visible(host_->failLabel()));
    EXPECT_EQ(gtk_widget_get_margin_start(host_->failLabel()), 32);
}

// With keys from the X server: run alone, as the keyboard focus is the
// display's, not the test's.
class MainHostKeys : public MainHostTest {};

TEST_F(MainHostKeys, ShowsAlertsAndConfirmationsOnSheets) {
    openTestPage();
    eval("window.answers = []; setTimeout(function () {"
         "  alert('注意'); window.answers.push('alerted');"
         "  for (var i = 0; i < 4; ++i) window.answers.push(confirm('继续？' + i));"
         "}, 0); 0");

    // Over the page, as in the in-app page: no window of its own.
    ASSERT_TRUE(runUntil([&] { return host_->sheet() != nullptr; }));
    EXPECT_EQ(textsIn(host_->sheet()), (std::vector<std::string>{"注意", "好"}));
    EXPECT_EQ(findPanel(), nullptr);
    // A dialog to screen readers, saying its text; the answer has the keys.
    auto* card = gtk_widget_get_first_child(host_->sheet());
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(card)),
              GTK_ACCESSIBLE_ROLE_ALERT_DIALOG);
    EXPECT_EQ(gtk_window_get_focus(window_), buttonLabelled(host_->sheet(), "好"));
    g_signal_emit_by_name(buttonLabelled(host_->sheet(), "好"), "clicked");

    // Pressed, pressed, then real keys: the safe answer has the focus, Tab
    // stays among the answers and Return gives the focused one; Escape
    // cancels.
    const std::vector<std::vector<std::string>> ways = {
        {"click", "取消"}, {"click", "确定"}, {"Tab", "Tab", "Tab", "Return"}, {"Escape"}};
    for (size_t i = 0; i < ways.size(); ++i) {
        const std::vector<std::string> texts = {"继续？" + std::to_string(i), "取消", "确定"};
        ASSERT_TRUE(runUntil([&] { return textsIn(host_->sheet()) == texts; })) << i;
        EXPECT_EQ(gtk_window_get_focus(window_), buttonLabelled(host_->sheet(), "取消")) << i;
        if (ways[i][0] == "click") {
            g_signal_emit_by_name(buttonLabelled(host_->sheet(), ways[i][1].c_str()), "clicked");
            continue;
        }
        for (size_t k = 0; k + 1 < ways[i].size(); ++k) {
            ASSERT_TRUE(typeKeys(window_, ways[i][k])) << i;
            auto* next = buttonLabelled(host_->sheet(), k % 2 ? "取消" : "确定");
            EXPECT_TRUE(runUntil([&] { return gtk_window_get_focus(window_) == next; })) << i;
        }
        ASSERT_TRUE(typeKeys(window_, ways[i].back())) << i;
    }
    ASSERT_TRUE(runUntil([&] { return eval("window.answers.length") == "5"; }));
    EXPECT_EQ(eval("window.answers"), R"(["alerted",false,true,true,false])");
    // The keys go back to the page.
    EXPECT_EQ(host_->sheet(), nullptr);
    EXPECT_EQ(gtk_window_get_focus(window_), GTK_WIDGET(host_->webView()));
}

// Tab goes round the page both ways, past its last control back to its
// first: never into the engine's own hidden widget, where Tab stops.
TEST_F(MainHostKeys, TabGoesRoundThePageBothWays) {
    openTestPage("<!doctype html><meta charset=utf-8><button id=a>一</button>"
                 "<input id=b><button id=c>三</button>");
    const auto active = [&] { return eval("document.activeElement.id || ''"); };
    const auto step = [&](const char* key, const char* id) {
        EXPECT_TRUE(typeKeys(window_, key));
        return runUntil([&] { return active() == std::string("\"") + id + "\""; },
                        std::chrono::seconds(3));
    };
    ASSERT_TRUE(typeKeys(window_, "Tab"));
    ASSERT_TRUE(runUntil([&] { return active() == R"("a")"; }, std::chrono::seconds(3)));
    for (const char* id : {"b", "c", "a", "b", "c", "a"})
        EXPECT_TRUE(step("Tab", id)) << id << " " << active();
    for (const char* id : {"c", "b", "a", "c", "b"})
        EXPECT_TRUE(step("shift+Tab", id)) << id << " " << active();
    EXPECT_EQ(gtk_window_get_focus(window_), GTK_WIDGET(host_->webView()));
}

// The right-click menu of the app's own page offers no Back, Forward, Stop
// or Reload: a real click, and what is left when the engine shows it.
// A link dragged from another window and dropped on the page, where the
// engine goes to it or the page takes the drop and goes there itself: the
// shell asks before anything is launched, even right after the user clicked
// the page.
TEST_F(MainHostKeys, ALinkDroppedOnThePageAsksBeforeItLeaves) {
    const std::vector<std::string> pages = {
        kTestPage, std::string(kTestPage) +
                       "<script>addEventListener('dragover', function (e) { e.preventDefault(); });"
                       " addEventListener('drop', function (e) { e.preventDefault();"
                       " location.href = e.dataTransfer.getData('text/uri-list'); });</script>"};
    const auto link = server_.url("/dropped");
    auto* source = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(source), 120, 120);
    auto* handle = gtk_label_new("链接");
    gtk_widget_set_size_request(handle, 120, 120);
    auto* drag = gtk_drag_source_new();
    auto* uris = g_bytes_new(link.data(), link.size());
    auto content = GObjectPtr<GdkContentProvider>::adopt(
        gdk_content_provider_new_for_bytes("text/uri-list", uris));
    g_bytes_unref(uris);
    gtk_drag_source_set_content(drag, content.get());
    gtk_widget_add_controller(handle, GTK_EVENT_CONTROLLER(drag));
    gtk_window_set_child(GTK_WINDOW(source), handle);
    gtk_window_present(GTK_WINDOW(source));
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(handle); }));
    const auto from = xidOf(GTK_WINDOW(source));
    ASSERT_TRUE(xdotool({"windowmove", from, "600", "100"}));
    for (size_t i = 0; i < pages.size(); ++i) {
        if (host_)
            closeWindow(host_, window_);
        opened_.clear();
        openTestPage(pages[i]);
        runFor(std::chrono::milliseconds(300));
        const auto to = xidOf(window_);
        // The user's latest click was on the page.
        ASSERT_TRUE(xdotool({"mousemove", "--window", to, "200", "400", "click", "1"}));
        runFor(std::chrono::milliseconds(300));
        std::vector<std::string> moves = {"mousemove", "--window",  from, "60",
                                          "60",        "mousedown", "1"};
        for (int step = 1; step <= 12; ++step)
            moves.insert(moves.end(),
                         {"sleep", "0.05", "mousemove", "--window", step < 4 ? from : to,
                          std::to_string(step < 4 ? 60 + 10 * step : 150 + 5 * step),
                          std::to_string(step < 4 ? 60 : 400)});
        moves.insert(moves.end(), {"sleep", "0.1", "mouseup", "1"});
        // The drag runs in this loop: xdotool goes on while it turns.
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread pointer([moves, done] {
            xdotool(moves);
            *done = true;
        });
        runUntil([&] { return done->load(); }, std::chrono::seconds(10));
        pointer.join();
        ASSERT_TRUE(runUntil([&] { return host_->sheet() != nullptr || !opened_.empty(); },
                             std::chrono::seconds(5)))
            << i;
        EXPECT_TRUE(opened_.empty()) << i << " " << opened_.front();
        ASSERT_NE(host_->sheet(), nullptr) << i;
        const auto texts = textsIn(host_->sheet());
        EXPECT_NE(
            std::find_if(texts.begin(), texts.end(),
                         [&](const std::string& t) { return t.find(link) != std::string::npos; }),
            texts.end())
            << i;
        g_signal_emit_by_name(buttonLabelled(host_->sheet(), "取消"), "clicked");
        runFor(std::chrono::milliseconds(200));
        EXPECT_TRUE(opened_.empty()) << i;
    }
    gtk_window_destroy(GTK_WINDOW(source));
}

TEST_F(MainHostKeys, TheRightClickMenuHasNoPageNavigation) {
    openTestPage();
    struct Menu {
        bool asked = false;
        std::vector<WebKitContextMenuAction> actions;
    } menu;
    // After the host's own handler, which was connected first.
    const auto heard =
        g_signal_connect(host_->webView(), "context-menu",
                         G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* shown,
                                        WebKitHitTestResult*, gpointer data) -> gboolean {
                             auto* out = static_cast<Menu*>(data);
                             out->asked = true;
                             for (guint i = 0; i < webkit_context_menu_get_n_items(shown); ++i)
                                 out->actions.push_back(webkit_context_menu_item_get_stock_action(
                                     webkit_context_menu_get_item_at_position(shown, i)));
                             return TRUE; // seen; nothing needs to show
                         }),
                         &menu);
    ASSERT_TRUE(typeKeys(window_, "Escape")); // the window is the display's
    ASSERT_TRUE(xdotool({"mousemove", "--window", xidOf(window_), "200", "400", "click", "3"}));
    ASSERT_TRUE(runUntil([&] { return menu.asked; }));
    g_signal_handler_disconnect(host_->webView(), heard);
    for (const auto action :
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
          WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD})
        EXPECT_EQ(std::count(menu.actions.begin(), menu.actions.end(), action), 0) << action;
}

TEST_F(MainHostTest, AQuestionLeftOpenIsDismissedWhenTheHostGoes) {
    openTestPage();
    eval("window.answers = []; setTimeout(function () {"
         "  window.answers.push(confirm('继续？')); }, 0); 0");
    ASSERT_TRUE(runUntil([&] { return host_->sheet() != nullptr; }));
    // The view outlives its host here, to hear what its page was told.
    auto view = GObjectPtr<WebKitWebView>::ref(host_->webView());
    closeWindow(host_, window_);
    EXPECT_TRUE(runUntil([&] { return evalJson(view.get(), "window.answers") == "[false]"; }));
}

TEST_F(MainHostTest, TheSheetLooksAsInTheInAppPageLightAndDark) {
    Stylesheet::install();
    auto* style = adw_style_manager_get_default();
    for (const auto scheme : {ADW_COLOR_SCHEME_FORCE_LIGHT, ADW_COLOR_SCHEME_FORCE_DARK}) {
        adw_style_manager_set_color_scheme(style, scheme);
        dir_.write("web/index.html", kTestPage);
        WebViewController::Options options;
        options.pageCandidates = {dir_.path() + "/web"};
        host_ = WebViewController::create(net_, std::move(options));
        ASSERT_TRUE(window_ = showInWindow(*host_, 390, 844));
        eval("setTimeout(function () { alert('课表已经更新，下次上课前会提醒你。'); }, 0); 0");
        ASSERT_TRUE(runUntil([&] { return host_->sheet() != nullptr; }));
        EXPECT_TRUE(gtk_widget_has_css_class(host_->sheet(), "korvel-page-sheet"));
        EXPECT_EQ(adw_style_manager_get_dark(style), scheme == ADW_COLOR_SCHEME_FORCE_DARK);
        screenshot(GTK_WIDGET(window_), scheme == ADW_COLOR_SCHEME_FORCE_DARK
                                            ? "main-alert-dark-390x844"
                                            : "main-alert-light-390x844");
        closeWindow(host_, window_);
    }
    adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_DEFAULT);
}

TEST_F(MainHostTest, DeliversResultTextsUnchangedWithNumericIds) {
    openTestPage();
    eval("window.idTypes = []; const keep = window.__nativeDone;"
         "window.__nativeDone = function (id, text) { idTypes.push(typeof id); keep(id, text); }; "
         "0");
    const std::string texts[] = {
        "",
        R"({"status":200,"body":"a\"b\\c\n","url":"http://x/"})",
        "'single' \"double\" back\\slash </script> ${x} `tick` \u2028\u2029 \x01\x7f 中文 😀",
        std::string(1 << 20, 'x') + "中",
        // Long enough to go in parts, whose ends fall inside characters.
        [] {
            std::string t;
            for (int i = 0; i < 100'000; ++i)
                t += "中😀";
            return t;
        }(),
    };
    auto& bridge = host_->bridge();
    for (size_t i = 0; i < std::size(texts); ++i)
        bridge.deliver(static_cast<int64_t>(100 + i), texts[i]);
    for (size_t i = 0; i < std::size(texts); ++i) {
        const std::string probe = "window.results[" + std::to_string(100 + i) + "] ?? null";
        std::string got;
        ASSERT_TRUE(runUntil([&] { return (got = eval(probe)) != "null"; })) << i;
        EXPECT_EQ(json::parse(got).get<std::string>(), texts[i]) << i;
    }
    EXPECT_EQ(eval("idTypes.every(t => t === 'number') && idTypes.length"), "5");
    EXPECT_EQ(eval("window[Symbol.for('korvel.answerParts')].size"), "0"); // nothing left over
    bridge.deliver(9, "not UTF-8 \xff"); // never from the relay: arrives empty
    EXPECT_TRUE(runUntil([&] { return eval("window.results[9] ?? null") == "\"\""; }));

    // A page without the function gets nothing and keeps working.
    eval("window.saved = window.__nativeDone; delete window.__nativeDone; 0");
    bridge.deliver(7, "{}");
    runFor(std::chrono::milliseconds(200));
    eval("window.__nativeDone = window.saved; 0");
    bridge.deliver(8, "{}");
    EXPECT_TRUE(runUntil([&] { return eval("window.results[8] ?? null") == "\"{}\""; }));
    EXPECT_EQ(eval("window.results[7] === undefined"), "true");
}

TEST_F(MainHostTest, DropsResultsWhenTheWebViewIsGone) {
    openTestPage();
    auto keep = host_->bridge().shared_from_this();
    const GWeakPtr<WebKitWebView> view(host_->webView());
    eval("Android.req(1, 'GET', '/late'); 0");
    // The host and its web view go before the response can be delivered.
    host_.reset();
    gtk_window_destroy(window_);
    window_ = nullptr;
    ASSERT_TRUE(runUntil([&] { return !seen_.empty(); }));
    EXPECT_TRUE(runUntil([&] { return !view.lock(); })) << "the web view was never released";
    runFor(std::chrono::milliseconds(300));
    keep->deliver(1, "{}"); // nothing to write into: no effect, no error
}

TEST_F(MainHostTest, GivesThePageExactlyTheAndroidMethods) {
    openTestPage();
    using Kind = CommandTable::Kind;
    std::vector<std::vector<std::string>> calls;
    std::string answer;
    std::vector<std::string> expected;
    for (const auto& method : CommandTable::methods()) {
        expected.emplace_back(method.name);
        // Every command has its operation in the shell.
        EXPECT_EQ(host_->bridge().commands().wired(method.name),
                  CommandTable::isCommand(method.kind))
            << method.name;
        if (CommandTable::isCommand(method.kind))
            host_->bridge().commands().route(
                method.name, [&calls, &answer, name = method.name](const CommandTable::Args& a) {
                    auto row = a;
                    row.insert(row.begin(), std::string(name));
                    calls.push_back(row);
                    return answer;
                });
    }
    // The table's rows, in its order, and nothing else.
    EXPECT_EQ(eval("Object.keys(window.Android)"), json(expected).dump());
    EXPECT_EQ(eval("Object.keys(window).filter(k => k === 'Android' || /kvl|bridge/i.test(k))"),
              R"(["Android"])");

    for (const auto& method : CommandTable::methods()) {
        const std::string name(method.name);
        EXPECT_EQ(eval("typeof Android." + name), R"("function")") << name;
        if (!CommandTable::isCommand(method.kind)) {
            calls.clear();
            const auto result = eval("Android." + name + "(null) ?? 'undefined'");
            if (method.kind == Kind::Fire) {
                EXPECT_EQ(result, R"("undefined")") << name;
            }
            EXPECT_TRUE(calls.empty()) << name << " called the shell";
            continue;
        }
        EXPECT_EQ(eval("[Android." + name + ".length, Android." + name + ".name]"),
                  json::array({method.params.size(), name}).dump())
            << name;
        // Each parameter given, and one more than the method takes; then none.
        std::vector<std::string> given;
        std::vector<std::string> sent{name};
        std::vector<std::string> none{name};
        for (size_t i = 0; i <= method.params.size(); ++i) {
            given.push_back("a" + std::to_string(i));
            const char letter = i < method.params.size() ? method.params[i] : '-';
            if (letter == 't') {
                sent.push_back(given.back());
                none.emplace_back();
            } else if (letter == 'f') {
                sent.emplace_back("1");
                none.emplace_back("0");
            }
        }
        const auto list = json(given).dump();
        const auto call = "Android." + name + "(" + list.substr(1, list.size() - 2) + ")";
        std::string answers;
        calls.clear();
        for (const char* text : {"1", "0"}) {
            answer = text;
            answers += eval(call) + " ";
            answers += eval("Android." + name + "()") + " ";
        }
        EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{sent, none, sent, none})) << name;
        switch (method.kind) {
        case Kind::Text:
            EXPECT_EQ(answers, R"("1" "1" "0" "0" )") << name;
            break;
        case Kind::Bool:
            EXPECT_EQ(answers, "true true false false ") << name;
            break;
        case Kind::Int:
            EXPECT_EQ(answers, "1 1 0 0 ") << name;
            break;
        case Kind::Fire:
        case Kind::Local:
            break;
        }
    }
}

TEST_F(MainHostTest, UsesTheShellsUserAgentAndViewSettings) {
    openTestPage();
    EXPECT_EQ(eval("navigator.userAgent"),
              R"("Mozilla/5.0 (Linux; Android 13) AppleWebKit/537.36 (KHTML, like Gecko) )"
              R"(Chrome/131.0.0.0 Mobile Safari/537.36")");
    auto* settings = webkit_web_view_get_settings(host_->webView());
    EXPECT_EQ(std::string(webkit_settings_get_user_agent(settings)), std::string(kUserAgent));
    EXPECT_FALSE(webkit_settings_get_media_playback_requires_user_gesture(settings));
    EXPECT_FALSE(webkit_settings_get_enable_back_forward_navigation_gestures(settings));
    // One persistent session shared with the shell's other web views.
    EXPECT_FALSE(
        webkit_network_session_is_ephemeral(webkit_web_view_get_network_session(host_->webView())));
}

TEST_F(MainHostTest, PassesNulAndBrokenTextThroughBothChannels) {
    openTestPage();
    std::vector<std::string> args;
    host_->bridge().commands().route("saveCred", [&args](const CommandTable::Args& a) {
        args = a;
        return std::string("ok");
    });
    EXPECT_EQ(eval(R"(Android.saveCred('a\u0000b', '\u0010x\u0000\u00100'))"), R"("ok")");
    EXPECT_EQ(args, (std::vector<std::string>{std::string("a\0b", 3), std::string("\x10x\0\x10"
                                                                                  "0",
                                                                                  5)}));

    // Answers come back whole too.
    host_->bridge().commands().route("loadWater", [](const CommandTable::Args&) {
        return std::string("a\0b\x10"
                           "0c\x10",
                           7);
    });
    EXPECT_EQ(eval(R"(Android.loadWater() === 'a\u0000b\u00100c\u0010')"), "true");
    // An answer that is not UTF-8 (a cookie file's bytes, say) still arrives,
    // with U+FFFD for what is not, and the separator in it stays.
    host_->bridge().commands().route(
        "cookie", [](const CommandTable::Args&) { return std::string("v\xff\xfe\x01w\xe4\xb8"); });
    EXPECT_EQ(eval(R"(Android.cookie('http://a/', 'raw') === 'v\ufffd\ufffd\u0001w\ufffd')"),
              "true");

    // Half an emoji in every field: still answered, the half as U+FFFD.
    eval(R"(Android.req2(11, 'GET', '/cut\uD83D', 'b\uDE00', '/r\uD83D', '{"X-A":"\uD83D"}'); 0)");
    auto eleven = resultFor(11);
    ASSERT_TRUE(eleven.is_object());
    EXPECT_EQ(eleven["status"], 200);
    EXPECT_EQ(eleven["url"], server_.url("/cut%EF%BF%BD"));
}

TEST_F(MainHostTest, EveryControlCharacterArrivesWholeInEveryArgument) {
    openTestPage();
    std::vector<std::vector<std::string>> calls;
    for (const char* name : {"putCookie", "saveCred", "saveWater"})
        host_->bridge().commands().route(name, [&calls, name](const CommandTable::Args& a) {
            auto row = a;
            row.insert(row.begin(), name);
            calls.push_back(row);
            return std::string();
        });
    // Each character below U+0020 and U+FFFF, inside a text, at every
    // position each command reads; the others hold plain text.
    eval(R"(
      const specials = [];
      for (let c = 0; c < 0x20; c++) specials.push(String.fromCharCode(c));
      specials.push('\uffff');
      const commands = {putCookie: 5, saveCred: 2, saveWater: 1};
      for (const [name, count] of Object.entries(commands))
        for (let at = 0; at < count; at++)
          for (const s of specials) {
            const args = [];
            for (let i = 0; i < count; i++) args.push(i === at ? 'a' + s + 'b' : 'p' + i);
            Android[name](...args);
          }
      0)");
    std::vector<std::string> specials;
    for (int c = 0; c < 0x20; ++c)
        specials.emplace_back(1, static_cast<char>(c));
    specials.emplace_back("\uffff");
    const std::pair<const char*, size_t> commands[] = {
        {"putCookie", 5}, {"saveCred", 2}, {"saveWater", 1}};
    size_t n = 0;
    for (const auto& [name, count] : commands)
        for (size_t at = 0; at < count; ++at)
            for (const auto& special : specials) {
                std::vector<std::string> expected{name};
                for (size_t i = 0; i < count; ++i)
                    expected.push_back(i == at ? "a" + special + "b" : "p" + std::to_string(i));
                ASSERT_LT(n, calls.size());
                EXPECT_EQ(calls[n], expected)
                    << name << " at " << at << " U+" << std::hex << static_cast<int>(special[0]);
                ++n;
            }
    EXPECT_EQ(n, calls.size());
}

TEST_F(MainHostTest, KeepsTheViewInsideThePageDirectory) {
    dir_.write("web/next.html", "<!doctype html><p>next");
    dir_.write("secret.html", "<!doctype html><p>secret");
    openTestPage();
    const auto before = eval("location.href");
    const auto outside = "file://" + dir_.path() + "/secret.html";
    std::vector<std::string> dropped;
    Trace::setSink([&dropped](const std::string& line) {
        if (line.find(" dropped navigation ") != std::string::npos)
            dropped.push_back(line);
    });
    Trace::enable(true);
    // Neither shown nor handed to the application that opens files. One at
    // a time: a navigation started before the last one was decided would
    // replace it.
    const std::string targets[] = {"file:///etc/", outside, "next.html/../../secret.html"};
    for (size_t i = 0; i < std::size(targets); ++i) {
        eval("location.href = '" + targets[i] + "'; 0");
        ASSERT_TRUE(runUntil([&] { return dropped.size() > i; })) << targets[i];
        EXPECT_NE(dropped[i].find(" file:// length="), std::string::npos) << dropped[i];
    }
    Trace::enable(false);
    Trace::setSink(nullptr);
    runFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(host_->sheet(), nullptr);
    EXPECT_EQ(eval("location.href"), before);

    // Below the page directory is the page's own.
    eval("location.href = 'next.html'; 0");
    EXPECT_TRUE(runUntil(
        [&] { return eval("document.body ? document.body.innerText : ''") == R"("next")"; }));
    EXPECT_TRUE(opened_.empty());
    EXPECT_FALSE(host_->failLabel());
}

TEST_F(MainHostTest, ShowsLoadFailuresOtherThanACancel) {
    const struct {
        const char* file;
        const char* content; // nullptr: the file does not exist
    } cases[] = {
        {"missing.html", nullptr},
        // A type the engine will not show: it breaks the load off itself.
        {"archive.zip", "PK\x03\x04 not a page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.content)
            dir_.write(std::string("web/") + c.file, c.content);
        openTestPage();
        const auto uri = "file://" + dir_.path() + "/web/" + c.file;
        webkit_web_view_load_uri(host_->webView(), uri.c_str());
        ASSERT_TRUE(runUntil([&] { return host_->failLabel() != nullptr; }));
        const std::string text = gtk_label_get_text(GTK_LABEL(host_->failLabel()));
        EXPECT_TRUE(text.starts_with("页面没能载入：")) << text;
        EXPECT_GT(text.size(), std::string("页面没能载入：").size()) << text;
        TearDown();
    }
}

TEST_F(MainHostTest, ForcesTheStyleAfterAnsweringAndReportsIt) {
    openTestPage();
    const char* media = "matchMedia('(prefers-color-scheme: dark)').matches";
    EXPECT_EQ(eval("Android.barsTheme('DARK')"), R"("")");
    EXPECT_TRUE(runUntil([&] { return eval("Android.dark()") == "true"; }));
    EXPECT_TRUE(runUntil([&] { return eval(media) == "true"; }));
    EXPECT_EQ(eval("Android.barsTheme('Light')"), R"("")");
    EXPECT_TRUE(runUntil([&] { return eval("Android.dark()") == "false"; }));
    EXPECT_TRUE(runUntil([&] { return eval(media) == "false"; }));
    EXPECT_EQ(eval("Android.barsTheme('')"), R"("")"); // the system's style again
    EXPECT_TRUE(runUntil([&] {
        return adw_style_manager_get_color_scheme(adw_style_manager_get_default()) ==
               ADW_COLOR_SCHEME_DEFAULT;
    }));
    // Without a host there is nothing to force.
    Bridge lonely(net_, {});
    EXPECT_EQ(lonely.dispatch("barsTheme", {"dark"}), "none");
}

// Desktop handlers in the private data home, as the system would find
// installed ones; each notes the address it was given in its record file.
void registerHandlers(const std::vector<std::pair<std::string, std::string>>& handlers) {
    const auto apps = takeString(g_build_filename(g_get_user_data_dir(), "applications", nullptr));
    g_mkdir_with_parents(apps.c_str(), 0700);
    std::ofstream list(apps + "/mimeapps.list");
    list << "[Default Applications]\n";
    for (const auto& [name, type] : handlers) {
        const auto id = "korvel-test-" + name + ".desktop";
        std::ofstream(apps + "/" + id)
            << "[Desktop Entry]\nType=Application\nName=" << name << " recorder\n"
            << "Exec=sh -c 'printf %%s \"$1\" > \"" << g_get_user_data_dir() << "/" << name
            << "-record\"' sh %u\n"
            << "MimeType=" << type << ";\nNoDisplay=true\n";
        list << type << "=" << id << "\n";
    }
}

std::string record(const std::string& name) {
    return std::string(g_get_user_data_dir()) + "/" + name + "-record";
}

// What the dialog's fields show, in order: texts, dates and times.
std::vector<std::string> fieldTexts(GtkWidget* widget) {
    std::vector<std::string> out;
    if (ADW_IS_ENTRY_ROW(widget) || GTK_IS_ENTRY(widget) || GTK_IS_SPIN_BUTTON(widget))
        return {gtk_editable_get_text(GTK_EDITABLE(widget))};
    if (GTK_IS_MENU_BUTTON(widget))
        return {gtk_menu_button_get_label(GTK_MENU_BUTTON(widget))};
    for (auto* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        auto more = fieldTexts(child);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

std::vector<std::string> shown(const EventTime& t) {
    char hour[8], minute[8];
    std::snprintf(hour, sizeof hour, "%02d", t.hour);
    std::snprintf(minute, sizeof minute, "%02d", t.minute);
    return {t.dateText(), hour, minute};
}

TEST_F(MainHostTest, OffersTheEventInAnEditorAndHandsTheFileToTheCalendar) {
    registerHandlers({{"calendar", "text/calendar"}});
    const auto handed = record("calendar");
    openTestPage();
    EXPECT_EQ(eval("Android.addCalendar('t', '', '', 'abc')"), R"("fail: 没有开始时间")");
    EXPECT_EQ(eval("Android.addCalendar('t', '', '', 0, 5)"), R"("fail: 没有开始时间")");
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(findPanel(), nullptr);

    // Answered first; the editor comes after, pre-filled.
    EXPECT_EQ(eval("Android.addCalendar('期末考试', '带上证件', '教学楼 A-101', 1700000000000, "
                   "undefined, false)"),
              R"("")");
    AdwMessageDialog* editor = nullptr;
    ASSERT_TRUE(runUntil([&] { return (editor = findPanel()) != nullptr; }));
    EXPECT_STREQ(adw_message_dialog_get_response_label(editor, "add"), "添加");
    EXPECT_STREQ(adw_message_dialog_get_response_label(editor, "cancel"), "取消");
    std::vector<std::string> fields = {"期末考试"};
    for (const double at : {1700000000.0, 1700000000.0 + 7200}) {
        const auto rows = shown(*EventTime::local(at));
        fields.insert(fields.end(), rows.begin(), rows.end());
    }
    fields.push_back("教学楼 A-101");
    EXPECT_EQ(fieldTexts(GTK_WIDGET(editor)), fields);
    screenshot(GTK_WIDGET(editor), "calendar-editor");
    ASSERT_TRUE(click(editor, "添加"));
    std::string uri;
    ASSERT_TRUE(runUntil([&] { return !(uri = readFile(handed)).empty(); }));
    // The handler may be given the file's path or its URI.
    const auto file =
        uri.starts_with("/") ? uri : takeString(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    ASSERT_FALSE(file.empty()) << uri;
    const auto ics = readFile(file);
    EXPECT_NE(ics.find("SUMMARY:期末考试\r\n"), std::string::npos) << ics;
    EXPECT_NE(ics.find("DESCRIPTION:带上证件\r\n"), std::string::npos);
    EXPECT_NE(ics.find("DTSTART:20231114T221320Z\r\n"), std::string::npos);
    EXPECT_NE(ics.find("DTEND:20231115T001320Z\r\n"), std::string::npos);
    struct stat st = {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Cancelled: nothing is written or handed over.
    std::remove(handed.c_str());
    runUntil([&] { return findPanel() == nullptr; }, std::chrono::seconds(5));
    eval("Android.addCalendar('x', '', '', 1700000000000, 1700001800000, true); 0");
    ASSERT_TRUE(runUntil([&] { return (editor = findPanel()) != nullptr; }));
    ASSERT_TRUE(click(editor, "取消"));
    runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(readFile(handed), "");
}

// Makes `id` (a desktop file with `entry` in its group) the one handler of
// calendar files, or with no id leaves them none: every application that
// would take them, through their type or a parent type, is removed from
// them. Waits until GIO, which caches handlers and watches its folders, sees
// it; false when it never does.
bool setCalendarHandler(const char* id, const std::string& entry = {}) {
    const auto apps = takeString(g_build_filename(g_get_user_data_dir(), "applications", nullptr));
    g_mkdir_with_parents(apps.c_str(), 0700);
    std::string list;
    if (id) {
        std::ofstream(apps + "/" + id)
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nNoDisplay=true\n"
            << entry;
        list = std::string("[Default Applications]\ntext/calendar=") + id + "\n";
    } else {
        list = "[Removed Associations]\ntext/calendar=";
        GList* all = g_app_info_get_all_for_type("text/calendar");
        for (auto* app = all; app; app = app->next)
            list += std::string(g_app_info_get_id(G_APP_INFO(app->data))) + ";";
        g_list_free_full(all, g_object_unref);
        list += "\n";
    }
    std::ofstream(apps + "/mimeapps.list") << list;
    return runUntil([id] {
        auto app =
            GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_type("text/calendar", FALSE));
        return id ? app && g_strcmp0(g_app_info_get_id(app.get()), id) == 0 : !app;
    });
}

// The shown panel with `heading`, if any (a closing one may still show).
AdwMessageDialog* panelHeaded(const char* heading) {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto window = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(toplevels, i)));
        if (ADW_IS_MESSAGE_DIALOG(window.get()) &&
            gtk_widget_get_visible(GTK_WIDGET(window.get())) &&
            g_strcmp0(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(window.get())), heading) ==
                0)
            return ADW_MESSAGE_DIALOG(window.get());
    }
    return nullptr;
}

// Points the shown save dialog at `target`.
bool pointTo(GtkWindow* saver, const std::string& target) {
    const auto dir = takeString(g_path_get_dirname(target.c_str()));
    const auto name = takeString(g_path_get_basename(target.c_str()));
    auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(dir.c_str()));
    // The dialog reads its first folder after it shows: point it again
    // until it stays where the user went.
    return runUntil([&] {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(saver), folder.get(), nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(saver), name.c_str());
        runFor(std::chrono::milliseconds(300));
        auto chosen = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(saver)));
        return chosen && g_file_peek_path(chosen.get()) == target;
    });
}

TEST_F(MainHostTest, TellsWhyTheCalendarDidNotTakeTheEventAndSavesItElsewhere) {
    const struct {
        const char* what;
        const char* handler; // none: nothing takes calendar files
        const char* entry;
        const char* heading;
        const char* reason;            // a piece of the reason shown, if any
        bool goneBeforeSaving = false; // the event's file, removed behind the shell's back
    } cases[] = {
        {"no application", nullptr, "", "没有能打开日程的应用", nullptr},
        // Started over D-Bus, but nothing on the bus answers to its name.
        {"application not on the bus", "org.korvel.TestCalendar.desktop",
         "DBusActivatable=true\nExec=true %u\n", "日历应用没能打开", "应用没有回应"},
        // Nothing to start.
        {"application without a command", "korvel-test-nocommand.desktop", "", "日历应用没能打开",
         "系统没有说明原因"},
        // The copy fails, and says so.
        {"file gone", nullptr, "", "没有能打开日程的应用", nullptr, true},
    };
    const std::string hint = "日程已经写成日历文件，可以另存下来，再导入你用的日历。";
    const auto dir = PrivateTempDir::path();
    ASSERT_TRUE(dir);
    openTestPage();
    TempDir target;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(setCalendarHandler(c.handler, c.entry)) << "GIO never saw the handler";
        EXPECT_EQ(eval(std::string("Android.addCalendar('") + c.what +
                       "', '', '', 1700000000000, undefined, false)"),
                  R"("")");
        AdwMessageDialog* editor = nullptr;
        ASSERT_TRUE(runUntil([&] { return (editor = panelHeaded("添加到日历")) != nullptr; }));
        ASSERT_TRUE(click(editor, "添加"));

        AdwMessageDialog* notice = nullptr;
        ASSERT_TRUE(runUntil([&] { return (notice = panelHeaded(c.heading)) != nullptr; }));
        const std::string body = adw_message_dialog_get_body(notice);
        if (c.reason) {
            // The reason in the shell's words: not GIO's English, no path.
            EXPECT_EQ(body, std::string("原因：") + c.reason + "\n\n" + hint);
        } else {
            EXPECT_EQ(body, hint);
        }
        EXPECT_STREQ(adw_message_dialog_get_response_label(notice, "close"), "关闭");
        EXPECT_STREQ(adw_message_dialog_get_response_label(notice, "save"), "另存为…");
        screenshot(GTK_WIDGET(notice), "calendar-notice-" + std::to_string(&c - cases));

        // The save dialog offers the event's file under its own name and
        // copies it where the user points it.
        ASSERT_TRUE(click(notice, "另存为…"));
        GtkWindow* saver = nullptr;
        ASSERT_TRUE(runUntil([&] { return (saver = findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
        const std::string name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(saver));
        EXPECT_TRUE(name.starts_with("event-") && name.ends_with(".ics")) << name;
        const auto event = readFile(*dir + "/" + name);
        EXPECT_NE(event.find(std::string("SUMMARY:") + c.what + "\r\n"), std::string::npos)
            << event;
        EXPECT_NE(event.find("DTSTART:20231114T221320Z\r\n"), std::string::npos);
        const auto copy = target.path() + "/" + c.what + ".ics";
        ASSERT_TRUE(pointTo(saver, copy));
        if (c.goneBeforeSaving)
            std::remove((*dir + "/" + name).c_str());
        gtk_dialog_response(GTK_DIALOG(saver), GTK_RESPONSE_ACCEPT);
        if (c.goneBeforeSaving) {
            AdwMessageDialog* failed = nullptr;
            ASSERT_TRUE(runUntil([&] { return (failed = panelHeaded("文件没存成")) != nullptr; }));
            EXPECT_STREQ(adw_message_dialog_get_body(failed), "原因：文件或文件夹已经不在了");
            EXPECT_STREQ(adw_message_dialog_get_response_label(failed, "close"), "关闭");
            ASSERT_TRUE(click(failed, "关闭"));
            EXPECT_FALSE(g_file_test(copy.c_str(), G_FILE_TEST_EXISTS));
        } else {
            EXPECT_TRUE(runUntil([&] { return readFile(copy) == event; })) << readFile(copy);
        }
        ASSERT_TRUE(
            runUntil([] { return !findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG) && !findPanel(); }));
    }

    // A window that has gone by the time the launch fails is told nothing.
    ASSERT_TRUE(setCalendarHandler(cases[1].handler, cases[1].entry));
    eval("Android.addCalendar('gone', '', '', 1700000000000, undefined, false); 0");
    AdwMessageDialog* editor = nullptr;
    ASSERT_TRUE(runUntil([&] { return (editor = panelHeaded("添加到日历")) != nullptr; }));
    ASSERT_TRUE(click(editor, "添加"));
    closeWindow(host_, window_);
    runFor(std::chrono::milliseconds(1000));
    EXPECT_EQ(findPanel(), nullptr);
}

TEST_F(MainHostTest, TellsWhenTheEventFileCannotBeWritten) {
    registerHandlers({{"calendar", "text/calendar"}});
    openTestPage();
    eval("Android.addCalendar('满了', '', '', 1700000000000, undefined, false); 0");
    AdwMessageDialog* editor = nullptr;
    ASSERT_TRUE(runUntil([&] { return (editor = panelHeaded("添加到日历")) != nullptr; }));
    // No file of this process may grow until the write after 添加 is
    // over, so it really fails ("File too large", the signal ignored);
    // permissions would not stop a test run as root.
    struct rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto keep = limit;
    limit.rlim_cur = 0;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const bool limited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    const bool clicked = limited && click(editor, "添加");
    AdwMessageDialog* notice = nullptr;
    const bool told =
        clicked && runUntil([&] { return (notice = panelHeaded("日程没能保存")) != nullptr; });
    setrlimit(RLIMIT_FSIZE, &keep);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(limited);
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(told);
    // GLib's "File too large" names the temporary file: the shell says
    // it has no reason of its own for that.
    EXPECT_STREQ(adw_message_dialog_get_body(notice), "原因：系统没有说明原因");
    // Nothing to save: only 关闭.
    EXPECT_STREQ(adw_message_dialog_get_response_label(notice, "close"), "关闭");
    EXPECT_FALSE(adw_message_dialog_has_response(notice, "save"));
    screenshot(GTK_WIDGET(notice), "calendar-not-written");
    ASSERT_TRUE(click(notice, "关闭"));
    runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(findPanel(), nullptr);
    EXPECT_EQ(readFile(record("calendar")), "");
}

TEST_F(MainHostTest, OpensWebAddressesAndHandsOrdersToThePaymentApp) {
    registerHandlers(
        {{"https", "x-scheme-handler/https"}, {"alipays", "x-scheme-handler/alipays"}});
    openTestPage();
    EXPECT_EQ(eval("Android.openUrl('HTTPS://example.org/'); Android.openUrl('mailto:a@b.c')"),
              R"("")");
    EXPECT_EQ(eval("Android.openUrl('  https://example.org/news?id=1\\n')"), R"("")");
    EXPECT_TRUE(runUntil([&] {
        return readFile(record("https")) == "https://example.org/news?id=1";
    })) << readFile(record("https"));

    EXPECT_EQ(eval("Android.payAlipay('  ')"), "false");
    EXPECT_EQ(eval("Android.payAlipay('a=1&b=中/x')"), "true");
    EXPECT_TRUE(runUntil([&] {
        return readFile(record("alipays")) ==
               "alipays://platformapi/startapp?appId=20000125&orderSuffix=a%3D1%26b%3D中%2Fx";
    })) << readFile(record("alipays"));
}

TEST_F(MainHostTest, WritesASharedFileAndOffersItInTheShareSheet) {
    openTestPage();
    const struct {
        const char* call;
        const char* answer;
    } refused[] = {
        {"Android.shareFile('a', '')", R"("fail: 没有内容")"},
        {"Android.shareFile('a', 'x'.repeat(4194305))", R"("fail: 内容太大")"},
        {"Android.shareFile('a/b', 'x')", R"("fail: 文件名不合适")"},
        {"Android.shareFile('a b', 'x')", R"("fail: 文件名不合适")"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(eval(r.call), r.answer) << r.call;
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(findPanel(), nullptr);

    EXPECT_EQ(eval("Android.shareFile(' 课表 ', 'x'.repeat(4194304))"), R"("")"); // at the limit
    AdwMessageDialog* sheet = nullptr;
    ASSERT_TRUE(runUntil([&] { return (sheet = findPanel()) != nullptr; }));
    EXPECT_STREQ(adw_message_dialog_get_heading(sheet), "课表.ics");
    ASSERT_TRUE(click(sheet, "取消"));
    ASSERT_TRUE(runUntil([] { return findPanel() == nullptr; }));
    // The next one, once that sheet is closed, replaces its file.
    EXPECT_EQ(eval("Android.shareFile('课表', 'BEGIN:VCALENDAR\\r\\n中文')"), R"("")");
    const auto dir = PrivateTempDir::path();
    ASSERT_TRUE(dir);
    const auto file = *dir + "/课表.ics";
    EXPECT_EQ(readFile(file), "BEGIN:VCALENDAR\r\n中文");
    struct stat st = {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(runUntil([&] { return (sheet = findPanel()) != nullptr; }));
    EXPECT_STREQ(adw_message_dialog_get_heading(sheet), "课表.ics");
    EXPECT_STREQ(adw_message_dialog_get_response_label(sheet, "open"), "用其他应用打开");
    EXPECT_STREQ(adw_message_dialog_get_response_label(sheet, "save"), "另存为…");
    ASSERT_TRUE(click(sheet, "取消"));
    ASSERT_TRUE(runUntil([] { return findPanel() == nullptr; }));

    // A worker writes the file: the page's call is answered once it is
    // there, on a later turn, and refusals as before, at once.
    auto& commands = host_->bridge().commands();
    EXPECT_EQ(commands.dispatch("shareFile", {"a b", "x"}, [](std::string) {}),
              std::optional<std::string>("fail: 文件名不合适"));
    std::optional<std::string> later;
    EXPECT_EQ(commands.dispatch("shareFile", {"后写", "BEGIN"},
                                [&](std::string answer) { later = std::move(answer); }),
              std::nullopt);
    ASSERT_TRUE(runUntil([&] { return later.has_value(); }));
    EXPECT_EQ(*later, "");
    EXPECT_EQ(readFile(*dir + "/后写.ics"), "BEGIN");
    ASSERT_TRUE(runUntil([&] { return (sheet = findPanel()) != nullptr; }));
    EXPECT_STREQ(adw_message_dialog_get_heading(sheet), "后写.ics");
    ASSERT_TRUE(click(sheet, "取消"));
}

TEST_F(MainHostTest, TheShareSheetOpensTheFileInAChosenApplicationOrSavesACopy) {
    registerHandlers({{"opener", "text/calendar"}});
    openTestPage();
    // A name of its own: other test programs share the temporary directory.
    const auto shared = *PrivateTempDir::path() + "/期末安排.ics";
    AdwMessageDialog* sheet = nullptr;
    const auto share = [&] {
        EXPECT_EQ(eval("Android.shareFile('期末安排', 'BEGIN:VCALENDAR\\r\\n')"), R"("")");
        return runUntil([&] { return (sheet = findPanel()) != nullptr; });
    };

    // The application chooser offers what handles the file's type; the
    // chosen one is started with the file.
    ASSERT_TRUE(share());
    screenshot(GTK_WIDGET(sheet), "share-sheet");
    ASSERT_TRUE(click(sheet, "用其他应用打开"));
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(runUntil([&] { return (chooser = findWindow(GTK_TYPE_APP_CHOOSER_DIALOG)); }));
    // The default application for the file's type comes first, chosen.
    GObjectPtr<GAppInfo> app;
    ASSERT_TRUE(runUntil([&] {
        app = GObjectPtr<GAppInfo>::adopt(gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser)));
        return bool(app);
    }));
    EXPECT_STREQ(g_app_info_get_id(app.get()), "korvel-test-opener.desktop");
    screenshot(GTK_WIDGET(chooser), "share-open-with");
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK);
    // The handler may be given the file's path or its URI.
    const auto uri = takeString(g_filename_to_uri(shared.c_str(), nullptr, nullptr));
    EXPECT_TRUE(runUntil([&] {
        const auto got = readFile(record("opener"));
        return got == shared || got == uri;
    }));
    EXPECT_TRUE(runUntil([] { return !findWindow(GTK_TYPE_APP_CHOOSER_DIALOG); }));

    // The save dialog copies the file where the user points it.
    ASSERT_TRUE(runUntil([] { return findPanel() == nullptr; }));
    ASSERT_TRUE(share());
    ASSERT_TRUE(click(sheet, "另存为…"));
    GtkWindow* saver = nullptr;
    ASSERT_TRUE(runUntil([&] { return (saver = findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
    EXPECT_STREQ(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(saver)), "期末安排.ics");
    // It starts in the user's Downloads folder, else home (which it may
    // read only after it shows), never where the program was started from.
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const std::string expected =
        downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR) ? downloads : g_get_home_dir();
    GCharPtr here(g_get_current_dir());
    ASSERT_NE(expected, here.get());
    std::string start;
    const auto startsThere = [&] {
        auto at =
            GObjectPtr<GFile>::adopt(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(saver)));
        start = at ? g_file_peek_path(at.get()) : "";
        return start == expected;
    };
    EXPECT_TRUE(runUntil(startsThere, std::chrono::seconds(5))) << start;
    TempDir target;
    auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(target.path().c_str()));
    // The dialog reads its first folder after it shows: point it again
    // until it stays where the user went.
    const auto copy = target.path() + "/copy.ics";
    const auto pointed = [&] {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(saver), folder.get(), nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(saver), "copy.ics");
        runFor(std::chrono::milliseconds(300));
        auto chosen = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(saver)));
        return chosen && g_file_peek_path(chosen.get()) == copy;
    };
    ASSERT_TRUE(runUntil(pointed));
    screenshot(GTK_WIDGET(saver), "share-save-copy");
    gtk_dialog_response(GTK_DIALOG(saver), GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(runUntil([&] { return readFile(copy) == "BEGIN:VCALENDAR\r\n"; }));
    EXPECT_EQ(readFile(shared), "BEGIN:VCALENDAR\r\n");
}

// How many of the shell's panels show.
int shownPanels() {
    int shown = 0;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto window = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(toplevels, i)));
        shown +=
            ADW_IS_MESSAGE_DIALOG(window.get()) && gtk_widget_get_visible(GTK_WIDGET(window.get()));
    }
    return shown;
}

TEST_F(MainHostTest, ShowsOneShareSheetOrEventEditorAtATime) {
    openTestPage();
    const std::string busy = R"("fail: 已有窗口开着，请先关闭")";
    const std::string share = "Android.shareFile('一个', 'BEGIN')";
    const std::string event =
        "Android.addCalendar('一个', '', '', 1700000000000, undefined, false)";
    // A flood of calls while the first has not shown yet, and while it shows.
    EXPECT_EQ(eval(share), R"("")");
    EXPECT_EQ(eval("[...new Set([...Array(50)].map(() => Android.shareFile('又一个', 'x')))]"),
              "[" + busy + "]");
    AdwMessageDialog* sheet = nullptr;
    ASSERT_TRUE(runUntil([&] { return (sheet = panelHeaded("一个.ics")) != nullptr; }));
    EXPECT_EQ(eval(share), busy);
    EXPECT_EQ(eval(event), busy);
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(shownPanels(), 1);
    EXPECT_EQ(panelHeaded("又一个.ics"), nullptr);

    // Once it is closed, the next one shows; the same holds for the editor.
    ASSERT_TRUE(click(sheet, "取消"));
    ASSERT_TRUE(runUntil([] { return findPanel() == nullptr; }));
    EXPECT_EQ(eval(event), R"("")");
    EXPECT_EQ(eval(event), busy);
    EXPECT_EQ(eval(share), busy);
    AdwMessageDialog* editor = nullptr;
    ASSERT_TRUE(runUntil([&] { return (editor = panelHeaded("添加到日历")) != nullptr; }));
    EXPECT_EQ(eval(event), busy);
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(shownPanels(), 1);
    ASSERT_TRUE(click(editor, "取消"));
    ASSERT_TRUE(runUntil([] { return findPanel() == nullptr; }));
    EXPECT_EQ(eval(share), R"("")");
    ASSERT_TRUE(runUntil([&] { return (sheet = panelHeaded("一个.ics")) != nullptr; }));
    ASSERT_TRUE(click(sheet, "取消"));
}

TEST_F(MainHostTest, RefusesMessagesWithFieldsPastTheirBound) {
    openTestPage();
    std::vector<std::string> lines;
    Trace::setSink([&lines](const std::string& line) { lines.push_back(line); });
    Trace::enable(true);
    // A stranger's message with large fields is dropped unread.
    const std::string post = "window.webkit.messageHandlers.kvl.postMessage";
    eval(post + "('kvl:wrong' + 'req\\u000140\\u0001POST\\u0001/stranger\\u0001' + "
                "'x'.repeat(1 << 24) + '\\u0001\\u0001'); 0");
    // The page's own request with a body past the bound is answered, not sent.
    eval("Android.req2(41, 'POST', '/too-large', 'x'.repeat(32 * 1024 * 1024 + 1), '', ''); 0");
    const auto refused = resultFor(41);
    eval("Android.req2(42, 'POST', '/fits', 'x'.repeat(1024), '', ''); 0");
    const auto fits = resultFor(42);
    Trace::enable(false);
    Trace::setSink(nullptr);
    ASSERT_TRUE(refused.is_object());
    EXPECT_EQ(refused["status"], 0);
    EXPECT_EQ(refused["body"], "fail: 请求的内容太大");
    ASSERT_TRUE(fits.is_object());
    EXPECT_EQ(fits["status"], 200);
    for (const char* path : {"POST /too-large", "GET /stranger", "POST /stranger"})
        EXPECT_EQ(std::find(seen_.begin(), seen_.end(), path), seen_.end()) << path;
    EXPECT_EQ(eval("window.results[40] === undefined"), "true");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("refused message") != std::string::npos;
                            }),
              1);
}

TEST_F(MainHostTest, AnswersNoForPaymentWithoutThePaymentApp) {
    openTestPage();
    EXPECT_EQ(eval("Android.payAlipay('a=1')"), "false");
}

} // namespace
