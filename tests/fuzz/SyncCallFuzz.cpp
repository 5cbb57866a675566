// The page's synchronous calls: any prompt text through the framing and the
// command table. The cookie and learning-platform rows run on the process's
// native store, kept in a private folder; the rows whose work needs a
// window answer from the same plain rules the bridge asks first.

#include "FuzzSupport.h"
#include "bridge/Capability.h"
#include "bridge/CommandTable.h"
#include "bridge/CookieCommands.h"
#include "bridge/CxCommands.h"
#include "bridge/SyncCall.h"
#include "cookies/CookieJar.h"
#include "cookies/NativeCookieStore.h"
#include "cookies/WebCookieCache.h"
#include "platform/Utf8.h"
#include "services/CalendarEvent.h"
#include "services/PayLink.h"
#include "services/ShareRules.h"
#include "webpage/PageAddress.h"

#include <glib/gstdio.h>

using namespace korvel;
using namespace korvel::fuzz;

namespace {

using Args = CommandTable::Args;

std::string folder;

void removeFolder() {
    for (const char* name :
         {"cookies.sqlite", "cookies.sqlite-journal", "cookies.sqlite-wal", "cookies.sqlite-shm"})
        g_remove((folder + "/" + name).c_str());
    g_rmdir(folder.c_str());
}

CommandTable& table() {
    static CommandTable* const made = [] {
        auto* t = new CommandTable;
        static WebCookieCache web; // never connected: reads find nothing
        CookieCommands::route(*t, web);
        CxCommands::route(*t, web);
        const auto arg = &CommandTable::arg;
        t->route("addCalendar", [arg](const Args& a) {
            const auto event = CalendarEvent::fromPage(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3),
                                                       arg(a, 4), arg(a, 5));
            if (!event)
                return std::string(CalendarEvent::kNoStart);
            // The editor would write this file once the user adds the event.
            event->toICalendar("fuzz@korvel", 0);
            return std::string();
        });
        t->route("shareFile", [arg](const Args& a) {
            return ShareRules::check(arg(a, 0), arg(a, 1), true).failure;
        });
        t->route("payAlipay", [arg](const Args& a) {
            return std::string(PayLink::link(arg(a, 0)) ? "1" : "0");
        });
        for (const char* name : {"openWeb", "openWebEx"})
            t->route(name, [arg](const Args& a) {
                return PageAddress::check(arg(a, 0)) ? std::string() : std::string("notweb");
            });
        return t;
    }();
    return *made;
}

// The frame the page script would send for a call.
std::string frame(const SyncCall& call) {
    std::string out = "kvl:" + SyncCall::escape(call.name);
    for (const auto& a : call.args)
        out += "\x01" + SyncCall::escape(a);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GError* error = nullptr;
    char* made = g_dir_make_tmp("korvel-fuzz-XXXXXX", &error);
    if (!made) {
        std::fprintf(stderr, "no private folder: %s\n", error->message);
        std::abort();
    }
    folder = made;
    g_free(made);
    // Registered first, so it runs after the store's last write at exit.
    std::atexit(removeFolder);
    NativeCookieStore::initShared(folder + "/cookies.sqlite");
    table();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto text = fuzz::text(data, size);
    const auto call = SyncCall::parse(text);
    FUZZ_CHECK(call.has_value() == text.starts_with("kvl:"));
    if (!call)
        return 0;
    // One piece for each separator, and framing the call again gives it back.
    size_t separators = 0;
    for (const char c : text)
        separators += c == '\x01';
    FUZZ_CHECK(call->args.size() == separators);
    const auto again = SyncCall::parse(frame(*call));
    FUZZ_CHECK(again && again->name == call->name && again->args == call->args);
    // Texts that hold the separator itself arrive whole too.
    SyncCall held = *call;
    for (auto& a : held.args)
        a = "\x01" + a + "\x01" + call->name;
    held.args.push_back(std::string(1, '\x01'));
    const auto whole = SyncCall::parse(frame(held));
    FUZZ_CHECK(whole && whole->name == held.name && whole->args == held.args);
    // The same frame carrying the capability is the same call.
    static const auto capability = Capability::make();
    const auto carried = SyncCall::parse("kvl:" + capability.token() + std::string(text.substr(4)),
                                         capability.token());
    FUZZ_CHECK(carried && carried->name == call->name && carried->args == call->args);

    const auto answer = table().dispatch(call->name, call->args);
    if (!table().knows(call->name))
        FUZZ_CHECK(answer.empty());
    // The answer goes back NUL-terminated and comes out whole, and always
    // as UTF-8 the engine takes.
    const auto escaped = SyncCall::escape(answer);
    FUZZ_CHECK(escaped.find('\0') == std::string::npos);
    FUZZ_CHECK(SyncCall::unescape(escaped) == answer);
    const auto sent = SyncCall::answer(answer);
    FUZZ_CHECK(sent.find('\0') == std::string::npos && Utf8::valid(sent));
    if (Utf8::valid(answer))
        FUZZ_CHECK(sent == escaped);

    // The store is memory the fuzzer does not see: keep it small.
    static unsigned calls = 0;
    if (++calls % 256 == 0)
        CookieJar::native().clearAll();
    return 0;
}
