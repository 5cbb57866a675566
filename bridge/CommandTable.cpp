#include "bridge/CommandTable.h"

#include "platform/Background.h"
#include "platform/Post.h"

#include <memory>
#include <utility>

namespace korvel {

const std::vector<std::string_view>& CommandTable::commandNames() {
    // Grouped as the page groups them.
    // clang-format off
    static const std::vector<std::string_view> names = {
        // Account slots: load, save, state, clear.
        "loadCred", "saveCred", "credState", "clearCred",
        "loadPortalCred", "savePortalCred", "portalCredState", "clearPortalCred",
        "loadCxPwd", "saveCxPwd", "cxPwdState", "clearCxPwd",
        "loadXlPwd", "saveXlPwd", "xlPwdState", "clearXlPwd",
        // Text slots: save, load, state, clear.
        "saveWater", "loadWater", "waterState", "clearWater",
        "saveCw", "loadCw", "cwState", "clearCw",
        "cxSave", "cxLoad", "cxState", "cxClear",
        // Storage.
        "storageInfo", "clearWebCache",
        // Learning platform.
        "cxAes", "cxDumpCookies", "cxLoadCookies", "cxHasLogin", "cxClearCookies", "cxSyncWeb",
        // Cookies.
        "clearCookies", "cookie", "putCookie", "putWebCookie", "webCookie", "webCookieLike",
        "webCookieAll", "clearCookiesFor", "schoolClearCookies",
        // Opening things.
        "openWeb", "openWebEx", "openUrl", "openApp", "hasApp",
        // Appearance, calendar, sharing, payment.
        "addCalendar", "shareFile", "dark", "barsTheme", "payAlipay",
    };
    // clang-format on
    return names;
}

CommandTable::CommandTable() {
    for (auto name : commandNames())
        rows_.emplace(std::string(name), Row{[](const Args&) { return std::string(); }, {}});

    // None of the Android apps the page asks about exist on this platform.
    route("openApp", [](const Args&) { return std::string("notinstalled"); });
    route("hasApp", [](const Args&) { return std::string("0"); });
}

bool CommandTable::route(std::string_view name, Handler handler) {
    const auto it = rows_.find(name);
    if (it == rows_.end())
        return false;
    it->second = Row{std::move(handler), {}};
    return true;
}

bool CommandTable::routeInBackground(std::string_view name, Handler handler) {
    auto later = [handler](const Args& args, Reply reply) {
        // The worker holds copies only; the answer comes back to the main
        // thread, where the reply and whatever it holds are released.
        runInBackground([handler, args, reply = std::move(reply)]() mutable {
            auto answer = handler(args);
            postToMain([reply = std::move(reply), answer = std::move(answer)]() mutable {
                reply(std::move(answer));
            });
        });
    };
    return routeLater(name, std::move(handler), std::move(later));
}

bool CommandTable::routeLater(std::string_view name, Handler now, LaterHandler handler) {
    const auto it = rows_.find(name);
    if (it == rows_.end())
        return false;
    it->second = Row{std::move(now), std::move(handler)};
    return true;
}

std::string CommandTable::dispatch(std::string_view name, const Args& args) const {
    const auto it = rows_.find(name);
    return it == rows_.end() ? std::string() : it->second.now(args);
}

std::optional<std::string> CommandTable::dispatch(std::string_view name, const Args& args,
                                                  Reply reply) const {
    const auto it = rows_.find(name);
    if (it == rows_.end())
        return std::string();
    if (!it->second.later)
        return it->second.now(args);
    // An answer given while the handler still runs is the answer now.
    struct Pending {
        bool deciding = true;
        std::optional<std::string> now;
        Reply reply;
    };
    auto pending = std::make_shared<Pending>();
    pending->reply = std::move(reply);
    it->second.later(args, [pending](std::string answer) {
        if (pending->deciding)
            pending->now = std::move(answer);
        else if (pending->reply)
            std::exchange(pending->reply, nullptr)(std::move(answer));
    });
    pending->deciding = false;
    if (pending->now)
        pending->reply = nullptr;
    return std::move(pending->now);
}

bool CommandTable::knows(std::string_view name) const {
    return rows_.find(name) != rows_.end();
}

const std::string& CommandTable::arg(const Args& args, size_t i) {
    static const std::string empty;
    return i < args.size() ? args[i] : empty;
}

} // namespace korvel
