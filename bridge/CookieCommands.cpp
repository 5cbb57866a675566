/*
 * Binds the page's cookie commands to the native jar and to the web views' snapshot. Reads are
 * plain routes answered on the spot; commands that change the native jar go through one wrapper,
 * which makes the change first and holds its answer back until the store reports the write.
 * Snapshot reads ask for a refresh and then answer from what is at hand.
 */
#include "bridge/CookieCommands.h"

#include "cookies/CookieJar.h"
#include "cookies/NativeCookieStore.h"
#include "cookies/WebCookieCache.h"
#include "platform/BuildSettings.h"
#include "platform/Post.h"

#include <memory>

namespace korvel {
namespace {

using Args = CommandTable::Args;

std::string flag(bool value) {
    return value ? "1" : "0";
}

} // namespace

// `handler` serves both paths: as the `now` handler it answers without waiting for the file, while
// the later path waits. It runs on the calling thread either way.
void CookieCommands::routeWritten(CommandTable& table, std::string_view name,
                                  CommandTable::Handler handler) {
    table.routeLater(name, handler, [handler](const Args& args, CommandTable::Reply reply) {
        auto answer = std::make_shared<std::string>(handler(args));
        auto* store = NativeCookieStore::shared();
        // Shared because two paths can use the reply: the callback, or the direct call below when
        // there is no store or whenWritten returns true. The callback goes through postToMain
        // since a Reply belongs on the main thread; a direct reply becomes the immediate answer of
        // CommandTable::dispatch.
        auto later = std::make_shared<CommandTable::Reply>(std::move(reply));
        const bool now = !store || store->whenWritten([later, answer](bool) {
            postToMain([later, answer] { (*later)(std::move(*answer)); });
        });
        if (now)
            (*later)(std::move(*answer));
    });
}

// `web` is captured by reference, so it must outlive the handlers kept in the table.
void CookieCommands::route(CommandTable& table, WebCookieCache& web) {
    const auto arg = &CommandTable::arg;
    table.route("cookie",
                [arg](const Args& a) { return CookieJar::native().cookie(arg(a, 0), arg(a, 1)); });
    routeWritten(table, "putCookie", [arg](const Args& a) {
        return CookieJar::native().putCookie(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4));
    });
    routeWritten(table, "putWebCookie", [arg](const Args& a) {
        return CookieJar::native().putWebCookie(arg(a, 0), arg(a, 1), arg(a, 2));
    });
    routeWritten(table, "clearCookies",
                 [](const Args&) { return flag(CookieJar::native().clearAll()); });
    routeWritten(table, "clearCookiesFor",
                 [arg](const Args& a) { return flag(CookieJar::native().clear(arg(a, 0))); });
    routeWritten(table, "cxClearCookies", [](const Args&) {
        return std::to_string(CookieJar::native().clearCount(settings::kLearningDomain));
    });
    routeWritten(table, "schoolClearCookies", [](const Args&) {
        return std::to_string(CookieJar::native().clearCount(settings::kStudentAffairsHost));
    });

    // The web views' store is read from the snapshot at hand; the refresh
    // brings later calls up to date.
    table.route("webCookie", [&web, arg](const Args& a) {
        web.refresh();
        return web.value(arg(a, 0), arg(a, 1));
    });
    table.route("webCookieLike", [&web, arg](const Args& a) {
        web.refresh();
        return web.values(arg(a, 0), arg(a, 1));
    });
    table.route("webCookieAll", [&web, arg](const Args& a) {
        web.refresh();
        return web.header(arg(a, 0));
    });
}

} // namespace korvel
