#include "bridge/CommandTable.h"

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
        rows_.emplace(std::string(name), [](const Args&) { return std::string(); });

    // None of the Android apps the page asks about exist on this platform.
    route("openApp", [](const Args&) { return std::string("notinstalled"); });
    route("hasApp", [](const Args&) { return std::string("0"); });
}

bool CommandTable::route(std::string_view name, Handler handler) {
    const auto it = rows_.find(name);
    if (it == rows_.end())
        return false;
    it->second = std::move(handler);
    return true;
}

std::string CommandTable::dispatch(std::string_view name, const Args& args) const {
    const auto it = rows_.find(name);
    return it == rows_.end() ? std::string() : it->second(args);
}

bool CommandTable::knows(std::string_view name) const {
    return rows_.find(name) != rows_.end();
}

const std::string& CommandTable::arg(const Args& args, size_t i) {
    static const std::string empty;
    return i < args.size() ? args[i] : empty;
}

} // namespace korvel
