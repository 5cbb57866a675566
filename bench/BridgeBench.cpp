// Prints what one bridge call and one relayed request cost in the real web
// engine, beside the engine's own nearest equivalents in the same run.

#include "BareClient.h"
#include "PageScript.h"
#include "ProcessCpu.h"
#include "ServerThread.h"
#include "TestSupport.h"
#include "app/WebViewController.h"
#include "bridge/Bridge.h"
#include "bridge/SyncCall.h"
#include "credentials/CxCrypto.h"
#include "net/BufferPool.h"
#include "net/Net.h"

#include <adwaita.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

using namespace korvel;
using namespace korvel::test;
using namespace korvel::bench;

namespace {

constexpr const char* kPage = R"html(<!doctype html><meta charset="utf-8"><script>
  window.pending = {};
  window.nextId = 1000;
  window.__nativeDone = function (id, text) { var f = pending[id]; delete pending[id]; if (f) f(text); };
  window.relay = function (id, url) {
    return new Promise(function (resolve) { pending[id] = resolve; Android.req(id, 'GET', url); });
  };
  window.relayOne = function (url) { return relay(nextId++, url); };
  window.fetchOne = function (url) { return fetch(url, {cache: 'no-store'}).then(r => r.text()); };
  // The same text in the relay's answer record, as the page gets it from the relay.
  window.envelopeOne = function (url) {
    return fetch(url, {cache: 'no-store'}).then(r => r.text().then(t => JSON.stringify({status: r.status, body: t, url: r.url})));
  };
  // Runs `one` `total` times with `width` going at once; gives the time spent
  // in ms and how many answers arrived before `limit` ms.
  window.pool = async function (one, url, total, width, limit) {
    let next = 0, answered = 0;
    async function worker() {
      while (next < total) { next++; await one(url); answered++; }
    }
    const t = performance.now();
    const all = Promise.all(Array.from({length: width}, worker));
    await Promise.race([all, new Promise(r => setTimeout(r, limit))]);
    return [performance.now() - t, answered];
  };
</script>)html";

constexpr size_t kSmall = 1024;
constexpr size_t kLarge = 1024 * 1024;

// Page-like text: markup, quotes, a backslash, line breaks and Chinese, so
// that escaping it costs what a real answer costs.
std::string bodyOf(size_t size) {
    static const std::string line = "<tr><td class=\"c\">课程 \\ 中文</td><td>'x'</td></tr>\n";
    std::string text;
    while (text.size() + line.size() <= size)
        text += line;
    // Only whole lines are repeated, so no multi-byte character is cut, and plain x fills the
    // rest. The line is 56 bytes in UTF-8: 1024 bytes take 18 lines (1008 bytes) and 16 x.
    text.append(size - text.size(), 'x');
    return text;
}

// The bodies of the answers by size, made before the first figure.
const std::string& sizedBody(size_t size) {
    static const std::string bodies[] = {bodyOf(1 << 10), bodyOf(1 << 20), bodyOf(8 << 20),
                                         bodyOf(30 << 20)};
    for (const auto& body : bodies)
        if (body.size() == size)
            return body;
    return bodies[0];
}

void serve(GMainContext* context, SoupServerMessage* msg, const char* path) {
    static const std::string small = bodyOf(kSmall), large = bodyOf(kLarge);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg),
                                 "Access-Control-Allow-Origin", "*");
    const std::string p = path;
    const std::string& body = p.starts_with("/size/") ? sizedBody(std::stoul(p.substr(6)))
                              : p == "/large"         ? large
                                                      : small;
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC,
                                     body.data(), body.size());
    if (p != "/delay")
        return;
    // Answered 50 ms later from a timeout, without blocking the server.
    soup_server_message_pause(msg);
    auto* held = new GObjectPtr<SoupServerMessage>(GObjectPtr<SoupServerMessage>::ref(msg));
    GSourcePtr timer(g_timeout_source_new(50));
    g_source_set_callback(
        timer.get(),
        [](gpointer data) -> gboolean {
            soup_server_message_unpause(static_cast<GObjectPtr<SoupServerMessage>*>(data)->get());
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<GObjectPtr<SoupServerMessage>*>(data); });
    g_source_attach(timer.get(), context);
}

// The longest gap between ticks of a 1 ms timeout on the main context: how
// long the window could not have drawn.
class MainThreadMeter {
  public:
    // Create and read the meter on the thread that runs the default context: the processor clock
    // is that of the calling thread, and the ticks arrive on that context.
    MainThreadMeter() : cpuAtStart_(threadCpuMs()) {
        last_ = g_get_monotonic_time();
        id_ = g_timeout_add(1, tick, this);
    }
    // The timeout holds a bare pointer to this object and must not outlive it.
    ~MainThreadMeter() { g_source_remove(id_); }
    double worstMs() const { return worst_ / 1000.0; }
    // The main thread's own processor time so far: unlike the gaps, not
    // inflated when other processes share the machine.
    double cpuMs() const { return threadCpuMs() - cpuAtStart_; }

  private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<MainThreadMeter*>(data);
        const gint64 now = g_get_monotonic_time();
        // A gap counts only when the next tick arrives, and it includes the normal wait of about 1
        // ms. Ticks at 0, 1 and 41 ms give a worst gap of 40 ms.
        self->worst_ = std::max(self->worst_, now - self->last_);
        self->last_ = now;
        return G_SOURCE_CONTINUE;
    }
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    }
    double cpuAtStart_ = 0;
    guint id_ = 0;
    gint64 last_ = 0;
    gint64 worst_ = 0;
};

// The defaults stand when the page's reply cannot be parsed, so a failed run reads as -1 ms with
// no answers.
struct Figure {
    double ms = -1;
    int answered = 0;
};

// `one` is the name of a page function and goes into the script unquoted, while the URL becomes a
// string literal. The page's limit of 240 seconds is shorter than the 5 minutes waited here, so a
// stalled run can still report its partial count.
Figure pagePool(WebKitWebView* view, const char* one, const std::string& url, int total,
                int width) {
    const auto limitMs = std::to_string(240'000);
    const std::string json = callAsyncJson(view,
                                           "return await pool(" + std::string(one) + ", '" + url +
                                               "', " + std::to_string(total) + ", " +
                                               std::to_string(width) + ", " + limitMs + ");",
                                           std::chrono::minutes(5));
    Figure figure;
    // A reply of [812.5,1000] gives 812.5 ms and 1000 answers.
    std::sscanf(json.c_str(), "[%lf,%d]", &figure.ms, &figure.answered);
    return figure;
}

void printRow(const char* what, int total, const Figure& relay, const Figure& fetched,
              const Figure& bare) {
    // A bare time is shown only for a complete run; 980 answers of 1000 at the limit print as
    // 980/1000 in 240000 ms, so that a partial run is not read as a fast one.
    auto cell = [total](const Figure& f) {
        char text[48];
        if (f.answered == total)
            std::snprintf(text, sizeof text, "%9.1f ms", f.ms);
        else
            std::snprintf(text, sizeof text, "%5d/%d in %.0f ms", f.answered, total, f.ms);
        return std::string(text);
    };
    std::printf("%-34s %16s %16s %16s\n", what, cell(relay).c_str(), cell(fetched).c_str(),
                cell(bare).c_str());
}

double residentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// Answers of each size one at a time: the relay, the page's bare fetch()
// and fetch() with its text put in the relay's answer record, in rounds
// with each arm first in turn. Prints the medians, the ranges and the
// median of the rounds' ratios; then the shell's memory at rest. With
// `smallOnly`, the 1 KiB row alone, in more rounds.
void sizeFigures(WebKitWebView* view, ServerThread& server, bool smallOnly = false) {
    sizedBody(0); // the bodies are made before the memory is read
    const double before = residentMiB();
    std::printf("\none answer at a time, arms rotated in rounds: median [min-max] ms per answer\n");
    std::printf("  %-7s %26s %26s %26s  %s\n", "size", "relay", "bare fetch()", "fetch() + record",
                "relay/bare, relay/record (median ratio)");
    const struct {
        const char* what;
        size_t size;
        int rounds, each;
    } sizes[] = {
        {"1 KiB", 1 << 10, 15, 100},
        {"1 MiB", 1 << 20, 21, 3},
        {"8 MiB", 8 << 20, 11, 1},
        {"30 MiB", 30 << 20, 9, 1},
    };
    for (auto size : sizes) {
        if (smallOnly && size.size > (1 << 10))
            break;
        if (smallOnly)
            size.rounds = 41;
        const std::string url = server.url("/size/" + std::to_string(size.size));
        const std::string json =
            callAsyncJson(view,
                          "const url = '" + url + "', rounds = " + std::to_string(size.rounds) +
                              ", each = " + std::to_string(size.each) + ";" + R"js(
            const arms = [relayOne, fetchOne, envelopeOne], t = [[], [], []], bare = [], record = [];
            const time = async (f) => { const s = performance.now(); for (let i = 0; i < each; i++) await f(url); return (performance.now() - s) / each; };
            for (const f of arms) await time(f);
            for (let r = 0; r < rounds; r++) {
              const got = [0, 0, 0];
              for (let k = 0; k < 3; k++) { const a = (r + k) % 3; got[a] = await time(arms[a]); }
              for (let a = 0; a < 3; a++) t[a].push(got[a]);
              bare.push(got[0] / got[1]); record.push(got[0] / got[2]);
            }
            const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
            return t.map(a => [median(a), Math.min(...a), Math.max(...a)]).concat([[median(bare), median(record), 0]]);
        )js",
                          std::chrono::minutes(5));
        double f[4][3] = {};
        std::sscanf(json.c_str(), "[[%lf,%lf,%lf],[%lf,%lf,%lf],[%lf,%lf,%lf],[%lf,%lf,%lf]]",
                    &f[0][0], &f[0][1], &f[0][2], &f[1][0], &f[1][1], &f[1][2], &f[2][0], &f[2][1],
                    &f[2][2], &f[3][0], &f[3][1], &f[3][2]);
        auto cell = [](const double* v) {
            char text[64];
            std::snprintf(text, sizeof text, "%8.2f [%.2f-%.2f]", v[0], v[1], v[2]);
            return std::string(text);
        };
        std::printf("  %-7s %26s %26s %26s  %.2f, %.2f\n", size.what, cell(f[0]).c_str(),
                    cell(f[1]).c_str(), cell(f[2]).c_str(), f[3][0], f[3][1]);
    }
    if (smallOnly)
        return;
    const double after = residentMiB();
    const size_t kept = BufferPool::shared().keptBytes();
    // Past the relay's quiet while, the buffers it kept are given back.
    const auto rest = BufferPool::kQuiet + std::chrono::seconds(3);
    runFor(std::chrono::duration_cast<std::chrono::milliseconds>(rest));
    std::printf(
        "shell's resident memory: %.0f MiB before these answers, %.0f MiB right after "
        "the 30 MiB ones (%zu MiB of it kept for reuse), %.0f MiB at rest %lld s later\n",
        before, after, kept >> 20, residentMiB(),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(rest).count()));
}

// A command answering about 1 MiB (the cipher of 750 KiB of text) beside a
// bare web view whose prompt answers 1 MiB, in turns: once with a prompt that
// carries nothing, once with one that carries the same 750 KiB up, which is
// the engine's own floor for a call that sends what cxAes sends.
void syncFigures(WebKitWebView* view, Bridge& bridge) {
    static const std::string answer(1 << 20, 'a');
    auto* bare = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_signal_connect(
        bare, "script-dialog",
        G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer) -> gboolean {
            if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_PROMPT)
                return FALSE;
            webkit_script_dialog_prompt_set_text(dialog, answer.c_str());
            return TRUE;
        }),
        nullptr);
    auto* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_child(window, GTK_WIDGET(bare));
    gtk_window_present(window);
    bool loaded = false;
    g_signal_connect(bare, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(done) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(bare, "<!doctype html><p>bare</p>", "http://127.0.0.1/");
    runUntil([&] { return loaded; }, std::chrono::seconds(30));
    const std::string timing = R"js(
        const time = (f) => { const s = performance.now(); let n = 0; for (let i = 0; i < 20; i++) n += f().length; return (performance.now() - s) / 20; };)js";
    const std::string text(750 * 1024, 'k');
    const std::string arms[3] = {
        "const p = '" + text + "'; return time(() => Android.cxAes(p));",
        "return time(() => window.prompt('bare'));",
        "const p = '" + text + "'; return time(() => window.prompt(p));",
    };
    constexpr int kRounds = 15;
    std::vector<double> times[3], ratios[2];
    for (int round = 0; round < kRounds; ++round) {
        double t[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int arm = (round + k) % 3;
            t[arm] = std::stod(
                callAsyncJson(arm == 0 ? view : bare, timing + arms[arm], std::chrono::minutes(1)));
        }
        for (int arm = 0; arm < 3; ++arm)
            times[arm].push_back(t[arm]);
        ratios[0].push_back(t[0] / t[1]);
        ratios[1].push_back(t[0] / t[2]);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto cell = [&median](const std::vector<double>& v) {
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        char text[64];
        std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f] ms", median(v), *low, *high);
        return std::string(text);
    };
    std::printf("\na synchronous answer of about 1 MiB, median [min-max] of %d rounds of 20, arms "
                "in turns\n",
                kRounds);
    std::printf("  Android.cxAes(750 KiB)                          %s\n", cell(times[0]).c_str());
    std::printf("  bare prompt answering 1 MiB, no argument        %s   median ratio %.2f\n",
                cell(times[1]).c_str(), median(ratios[0]));
    std::printf("  bare prompt answering 1 MiB, 750 KiB argument   %s   median ratio %.2f\n",
                cell(times[2]).c_str(), median(ratios[1]));
    // The shell's own part of the call, without the engine: the call read,
    // the cipher and its base64, the answer made ready for the engine.
    const std::string call = "kvl:" + bridge.capability().token() + "cxAes\x01" + text;
    const std::string key = "0123456789abcdef";
    std::vector<double> pieces[4];
    for (int i = 0; i < 40; ++i) {
        // Each timed apart, with nothing of the one before still held.
        const gint64 a = g_get_monotonic_time();
        SyncCall::answer(*bridge.answerPrompt(call, {}).answer); // freed at once
        const gint64 b = g_get_monotonic_time();
        auto parsed = SyncCall::parse(call, bridge.capability().token());
        const gint64 c = g_get_monotonic_time();
        auto cipher = CxCrypto::aesB64(parsed->args[0], key);
        const gint64 d = g_get_monotonic_time();
        const auto answered = SyncCall::answer(std::move(cipher));
        const gint64 e = g_get_monotonic_time();
        pieces[0].push_back((c - b) / 1e3);
        pieces[1].push_back((d - c) / 1e3);
        pieces[2].push_back((e - d) / 1e3);
        pieces[3].push_back((b - a) / 1e3);
    }
    std::printf("  the shell's own part, median of 40: reading the call %.2f ms, the cipher and "
                "base64 %.2f ms, the answer %.2f ms; all together %.2f ms\n",
                median(pieces[0]), median(pieces[1]), median(pieces[2]), median(pieces[3]));
    gtk_window_destroy(window);
}

} // namespace

int main(int argc, char** argv) {
    // --large: only the 1 MiB figures; --sync: only the synchronous calls;
    // --sizes: only the answers by size beside their floors; --small: only
    // their 1 KiB row, in more rounds.
    const std::string only = argc > 1 ? argv[1] : "";
    const bool largeOnly = only == "--large";
    usePrivateDirectories();
    gtk_init();
    adw_init();

    GMainContext* serverContext = nullptr;
    ServerThread server([&serverContext](SoupServerMessage* msg, const char* path) {
        serve(serverContext, msg, path);
    });
    serverContext = server.context();
    TempDir dir;
    dir.write("web/index.html", kPage);

    auto jar = GObjectPtr<SoupCookieJar>::adopt(soup_cookie_jar_new());
    NetConfig config;
    config.baseUrl = server.url("");
    config.cookieJar = jar.get();
    auto net = std::make_shared<Net>(std::move(config));

    WebViewController::Options options;
    options.pageCandidates = {dir.path() + "/web"};
    options.openExternally = [](const std::string&) {};
    auto host = WebViewController::create(net, std::move(options));
    auto* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_child(window, host->widget());
    gtk_window_present(window);
    bool settled = false;
    host->whenSettled([&] { settled = true; });
    if (!runUntil([&] { return settled; }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "page did not load\n");
        return 1;
    }
    WebKitWebView* view = host->webView();
    const auto finish = [&] {
        host.reset();
        gtk_window_destroy(window);
        runFor(std::chrono::milliseconds(100));
        return 0;
    };
    if (only == "--small") {
        sizeFigures(view, server, true);
        return finish();
    }
    if (only == "--sizes") {
        sizeFigures(view, server);
        syncFigures(view, host->bridge());
        return finish();
    }

    if (!largeOnly) {
        // Rounds of each, interleaved and each first in turn, so that a
        // neighbour's load falls on all alike; the figures are the medians of
        // the rounds.
        // The prompt text alone is the bridge script's, capability included.
        const std::string sync = callAsyncJson(
            view,
            "const framedText = 'kvl:" + host->bridge().capability().token() + "dark';" + R"js(
        const rounds = 31, n = 500, bridge = [], bare = [], framed = [], ratio = [], framedRatio = [];
        const time = (f) => { const t = performance.now(); for (let i = 0; i < n; i++) f(); return (performance.now() - t) * 1000 / n; };
        const arms = [() => Android.dark(), () => window.prompt(framedText), () => window.prompt('bare')];
        arms.forEach(time);
        for (let r = 0; r < rounds; r++) {
          const t = [0, 0, 0];
          for (let k = 0; k < 3; k++) { const a = (r + k) % 3; t[a] = time(arms[a]); }
          bridge.push(t[0]); framed.push(t[1]); bare.push(t[2]);
          ratio.push(t[0] / t[2]); framedRatio.push(t[1] / t[2]);
        }
        const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
        return [median(bridge), median(bare), median(framed), median(ratio), median(framedRatio)];
    )js",
            std::chrono::minutes(5));
        double bridge = 0, bare = 0, framed = 0, syncRatio = 0, framedRatio = 0;
        std::sscanf(sync.c_str(), "[%lf,%lf,%lf,%lf,%lf]", &bridge, &bare, &framed, &syncRatio,
                    &framedRatio);
        std::printf(
            "synchronous bridge call  Android.dark()     %8.1f us/call (median of 31 x 500)\n",
            bridge);
        std::printf("  the same prompt text without the page script  %6.1f us/call\n", framed);
        std::printf("bare prompt answered null window.prompt()    %8.1f us/call (in turns)\n",
                    bare);
        std::printf(
            "  bridge / bare, median of the rounds' ratios  %6.3f (prompt text alone %.3f)\n",
            syncRatio, framedRatio);
    }

    if (!largeOnly) {
        // The shell's own part of a call, without the engine: the capability
        // compared, the text split, the command found and run, its answer
        // made ready for the engine.
        constexpr int n = 100'000;
        size_t sink = 0;
        const auto text = "kvl:" + host->bridge().capability().token() + "dark";
        const gint64 start = g_get_monotonic_time();
        for (int i = 0; i < n; ++i)
            sink += SyncCall::answer(*host->bridge().answerPrompt(text, {}).answer).size();
        std::printf("  the shell's own handling of it                  %6.2f us/call (%zu)\n",
                    static_cast<double>(g_get_monotonic_time() - start) / n, sink / n);
    }
    if (only == "--sync")
        return 0;

    // The relay beside the page's own fetch() and a plain libsoup client,
    // all against the same server thread.
    BareClient client;
    const std::string small = server.url("/small"), large = server.url("/large"),
                      delayed = server.url("/delay");
    pagePool(view, "relayOne", small, 20, 4); // warm every path
    pagePool(view, "fetchOne", small, 20, 4);
    client.get(small, 20, 4);
    if (!largeOnly) {

        const struct {
            const char* what;
            const std::string& url;
            int total, width;
        } runs[] = {
            {"1 KiB GET x1000, 1 in flight", small, 1000, 1},
            {"1 KiB GET x1000, 16 in flight", small, 1000, 16},
            {"1 MiB GET x50, 1 in flight", large, 50, 1},
            {"1 MiB GET x50, 16 in flight", large, 50, 16},
            {"50 ms answers x32, all at once", delayed, 32, 32},
            {"1 KiB GET burst of 10000", small, 10000, 10000},
        };
        std::printf("\n%-34s %16s %16s %16s\n", "(whole run)", "relay", "fetch()", "libsoup");
        for (const auto& run : runs) {
            const auto relayed = pagePool(view, "relayOne", run.url, run.total, run.width);
            const auto fetched = pagePool(view, "fetchOne", run.url, run.total, run.width);
            const auto plain = client.get(run.url, run.total, run.width);
            printRow(run.what, run.total, relayed, fetched, {plain.ms, plain.answered});
        }

        double idle = 0;
        {
            MainThreadMeter meter;
            runFor(std::chrono::milliseconds(300));
            idle = meter.worstMs();
        }
        std::printf(
            "\nmain thread's longest stall while 16 answers of 1 MiB arrive (idle: %.1f ms)\n",
            idle);
        for (const char* one : {"relayOne", "fetchOne"}) {
            MainThreadMeter meter;
            const auto figure = pagePool(view, one, large, 16, 16);
            std::printf("  %-10s %6.1f ms   (%d answers in %.0f ms; main thread busy %.0f ms)\n",
                        std::string(one) == "relayOne" ? "relay" : "fetch()", meter.worstMs(),
                        figure.answered, figure.ms, meter.cpuMs());
        }
    }

    // One 1 MiB answer at a time, relay and fetch() in turns, each timed in
    // the page from the call to the text.
    {
        const std::string json = callAsyncJson(view,
                                               R"js(
            const rounds = 41, relay = [], fetched = [], ratio = [];
            const once = async (f) => { const t = performance.now(); await f(')js" +
                                                   large +
                                                   R"js('); return performance.now() - t; };
            for (let r = 0; r < rounds; r++) {
              let a, b;
              if (r % 2) { b = await once(fetchOne); a = await once(relayOne); }
              else { a = await once(relayOne); b = await once(fetchOne); }
              relay.push(a); fetched.push(b); ratio.push(a / b);
            }
            const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
            return [median(relay), median(fetched), median(ratio)];
        )js",
                                               std::chrono::minutes(5));
        double relayed = 0, fetched = 0, ratio = 0;
        std::sscanf(json.c_str(), "[%lf,%lf,%lf]", &relayed, &fetched, &ratio);
        std::printf("\none 1 MiB answer in the page, interleaved (median of 41)\n");
        std::printf("  relay %6.1f ms   fetch() %6.1f ms   median ratio %.2f\n", relayed, fetched,
                    ratio);
    }

    // Processor time per 1 MiB answer, one at a time: this process (the
    // shell, with the bench's server thread in it, shown apart) and the web
    // engine's processes, in turns of 25 answers.
    {
        struct Cost {
            double self = 0, server = 0, engine = 0;
            int answers = 0;
        } costs[2];
        const char* ones[2] = {"relayOne", "fetchOne"};
        for (int turn = 0; turn < 6; ++turn) {
            Cost& cost = costs[turn % 2];
            const double self = ProcessCpu::selfMs(), served = server.cpuMs(),
                         engine = ProcessCpu::descendantsMs();
            const auto figure = pagePool(view, ones[turn % 2], large, 25, 1);
            cost.self += ProcessCpu::selfMs() - self;
            cost.server += server.cpuMs() - served;
            cost.engine += ProcessCpu::descendantsMs() - engine;
            cost.answers += figure.answered;
        }
        std::printf("\nprocessor time per 1 MiB answer, one at a time (75 of each)\n");
        std::printf("  %-8s %10s %12s %14s %10s\n", "", "shell", "(its server)", "shell-server",
                    "engine");
        for (int i = 0; i < 2; ++i) {
            const Cost& c = costs[i];
            const double n = c.answers ? c.answers : 1;
            std::printf("  %-8s %7.1f ms %9.1f ms %11.1f ms %7.1f ms\n",
                        i == 0 ? "relay" : "fetch()", c.self / n, c.server / n,
                        (c.self - c.server) / n, c.engine / n);
        }
    }

    if (!largeOnly) {
        sizeFigures(view, server);
        syncFigures(view, host->bridge());
    }
    return finish();
}
