/*
 * Builds one-line trace records and hands them to a sink, or to stderr when none is set. Each
 * event method checks the flag first, so a trace that is off formats nothing; it then passes its
 * text to emit(), which adds the time and writes under one lock. The text builders touch no shared
 * state and can be called on their own. The flag is read outside the lock, so a line already under
 * way may still appear after enable(false).
 */
#include "platform/Trace.h"

#include "platform/GObjectPtr.h"
#include "platform/Utf8.h"

#include <glib.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <mutex>

namespace korvel {
namespace {

// Relaxed access is enough: the flag announces no other data, and the sink has its own lock.
std::atomic<bool> gEnabled{false};

// Held both to replace the sink and to write a line, so a sink is not swapped while it runs and
// lines from several threads do not mix.
std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

// Call only with sinkLock() held.
Trace::Sink& sink() {
    static Trace::Sink sink;
    return sink;
}

// Page-supplied text that is shown (a path, a method) stays on one line and
// within `limit` bytes; control characters would otherwise reach the terminal.
std::string printable(std::string_view text, size_t limit) {
    std::string out = Utf8::excerpt(text, limit, limit);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // A space would split the field in a line whose fields are separated by spaces: "a b"
        // becomes "a_b". Bytes of multi-byte UTF-8 characters are 0x80 or above and stay as they
        // are.
        if (byte < 0x20 || byte == 0x7f || c == ' ')
            c = '_';
    }
    return out;
}

// The prefix alone decides, so an empty answer counts as ok; resultText() prints the HTTP status
// separately.
std::string status(std::string_view answer) {
    return answer.starts_with("fail: ") ? "fail" : "ok";
}

} // namespace

void Trace::enable(bool on) {
    gEnabled.store(on, std::memory_order_relaxed);
}

bool Trace::enabled() {
    return gEnabled.load(std::memory_order_relaxed);
}

void Trace::setSink(Sink next) {
    std::lock_guard lock(sinkLock());
    sink() = std::move(next);
}

int64_t Trace::now() {
    return g_get_monotonic_time();
}

std::string Trace::line(int64_t atUs, std::string_view text) {
    char stamp[48];
    // The remainder is padded to six digits: 1000005 gives "1.000005", not "1.5".
    std::snprintf(stamp, sizeof stamp, "%" PRId64 ".%06" PRId64, atUs / 1'000'000,
                  atUs % 1'000'000);
    return "korvel-trace " + std::string(stamp) + " " + std::string(text);
}

void Trace::emit(int64_t atUs, const std::string& text) {
    const auto whole = line(atUs, text);
    std::lock_guard lock(sinkLock());
    if (sink()) {
        // The sink runs under the lock, which is not recursive: a sink that traces or calls
        // setSink() would deadlock.
        sink()(whole);
    } else {
        std::fprintf(stderr, "%s\n", whole.c_str());
        std::fflush(stderr);
    }
}

// A known "open" with arguments "ab" and "", answered "done" in 15 us, gives "call open args=[2,0]
// answer=4B ok 15us".
std::string Trace::commandText(std::string_view name, bool known,
                               const std::vector<std::string>& args, std::string_view answer,
                               int64_t micros) {
    std::string text = "call ";
    text += known ? std::string(name) : "?(" + std::to_string(name.size()) + "B)";
    text += " args=[";
    for (size_t i = 0; i < args.size(); ++i)
        text += (i ? "," : "") + std::to_string(args[i].size());
    text += "] answer=" + std::to_string(answer.size()) + "B " + status(answer) + " " +
            std::to_string(micros) + "us";
    return text;
}

std::string Trace::requestText(int64_t id, std::string_view method, std::string_view path,
                               size_t bodyBytes, size_t headerBytes) {
    // The query, the fragment and path parameters may carry tokens: only
    // their length is shown. An absolute address shows no user part either.
    std::string shown(path);
    if (path.find("://") != std::string_view::npos) {
        const GUriPtr parsed(g_uri_parse(shown.c_str(), G_URI_FLAGS_ENCODED, nullptr));
        // An address that does not parse is shown as nothing, and its full length is counted as
        // hidden below.
        shown = parsed
                    ? takeString(g_uri_to_string_partial(
                          parsed.get(),
                          static_cast<GUriHideFlags>(G_URI_HIDE_USERINFO | G_URI_HIDE_AUTH_PARAMS)))
                    : std::string();
    }
    const size_t cut = std::min(shown.find_first_of("?#;"), shown.size());
    // Measured against the original path: "/a/b?x=1" has cut 4 and hides 4 bytes, the "?"
    // included. For an absolute address, a removed user part is counted too.
    const size_t hidden = path.size() - std::min(path.size(), cut);
    std::string text = "request #" + std::to_string(id) + " " + printable(method, 16) + " " +
                       printable(std::string_view(shown).substr(0, cut), kMaxPath);
    if (hidden > 0)
        text += " query=" + std::to_string(hidden) + "B";
    text += " body=" + std::to_string(bodyBytes) + "B headers=" + std::to_string(headerBytes) + "B";
    return text;
}

std::string Trace::resultText(int64_t id, int64_t httpStatus, std::string_view body,
                              size_t jsonBytes, int64_t micros) {
    return "result #" + std::to_string(id) + " status=" + std::to_string(httpStatus) + " " +
           status(body) + " body=" + std::to_string(body.size()) +
           "B answer=" + std::to_string(jsonBytes) + "B " + std::to_string(micros) + "us";
}

namespace {

// Scheme and host say where an address leads; the rest may carry an order
// or a token.
std::string addressText(std::string_view uri) {
    std::string text;
    const std::string whole(uri);
    const GUriPtr parsed(g_uri_parse(whole.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (parsed) {
        const char* host = g_uri_get_host(parsed.get());
        text += " " + printable(g_uri_get_scheme(parsed.get()), 32) + ":";
        // Addresses without a host show the scheme alone: "mailto:a@b" gives " mailto:
        // length=10B". The leading space lets callers append the result directly.
        if (host)
            text += "//" + printable(host, 100);
    } else {
        text += " (not an address)";
    }
    text += " length=" + std::to_string(uri.size()) + "B";
    return text;
}

} // namespace

std::string Trace::handOffText(std::string_view how, std::string_view uri) {
    return "hand-off " + std::string(how) + addressText(uri);
}

std::string Trace::droppedText(std::string_view what, std::string_view uri, std::string_view why) {
    std::string text = "dropped " + std::string(what);
    if (!uri.empty())
        text += addressText(uri);
    return text + " " + std::string(why);
}

void Trace::command(std::string_view name, bool known, const std::vector<std::string>& args,
                    std::string_view answer, int64_t startedUs) {
    if (!enabled())
        return;
    // One clock reading serves as both the line's time and the end of the duration, so the two
    // agree; startedUs must come from now() as well.
    const auto at = now();
    emit(at, commandText(name, known, args, answer, at - startedUs));
}

void Trace::request(int64_t id, std::string_view method, std::string_view path, size_t bodyBytes,
                    size_t headerBytes) {
    if (enabled())
        emit(now(), requestText(id, method, path, bodyBytes, headerBytes));
}

void Trace::result(int64_t id, int64_t httpStatus, std::string_view body, size_t jsonBytes,
                   int64_t startedUs) {
    if (!enabled())
        return;
    const auto at = now();
    emit(at, resultText(id, httpStatus, body, jsonBytes, at - startedUs));
}

void Trace::handOff(std::string_view how, std::string_view uri) {
    if (enabled())
        emit(now(), handOffText(how, uri));
}

void Trace::dropped(std::string_view what, std::string_view uri, std::string_view why) {
    if (enabled())
        emit(now(), droppedText(what, uri, why));
}

void Trace::droppedHeader(std::string_view name) {
    if (enabled())
        emit(now(), "dropped header " + std::string(name) + ": it frames the request");
}

void Trace::refused(std::string_view what) {
    if (enabled())
        emit(now(), "refused " + std::string(what) + " not from the page's bridge script");
}

} // namespace korvel
