#pragma once

// What the page finds on window.Android, written out independently of the
// shell's own tables so that tests compare the two.

#include <string_view>
#include <utility>
#include <vector>

namespace korvel::test {

// How a method's answer reaches the page.
enum class Kind {
    Sync,     // the shell's answer text
    SyncBool, // true exactly when the shell answers "1"
    SyncInt,  // the shell's answer as a base-10 integer
    Fire,     // nothing; the result comes through window.__nativeDone
    Local,    // no call to the shell at all
};

inline const std::vector<std::pair<std::string_view, Kind>>& pageMethods() {
    using enum Kind;
    static const std::vector<std::pair<std::string_view, Kind>> methods = {
        {"req", Fire},
        {"req2", Fire},
        {"wake", Local},
        {"loadCred", Sync},
        {"saveCred", Sync},
        {"credState", Sync},
        {"clearCred", Sync},
        {"loadPortalCred", Sync},
        {"savePortalCred", Sync},
        {"portalCredState", Sync},
        {"clearPortalCred", Sync},
        {"storageInfo", Sync},
        {"clearWebCache", Sync},
        {"saveWater", Sync},
        {"loadWater", Sync},
        {"waterState", Sync},
        {"clearWater", Sync},
        {"saveCw", Sync},
        {"loadCw", Sync},
        {"cwState", Sync},
        {"clearCw", Sync},
        {"saveXlPwd", Sync},
        {"loadXlPwd", Sync},
        {"xlPwdState", Sync},
        {"clearXlPwd", Sync},
        {"cxAes", Sync},
        {"cxDumpCookies", Sync},
        {"cxLoadCookies", SyncInt},
        {"cxHasLogin", SyncBool},
        {"cxSave", Sync},
        {"cxLoad", Sync},
        {"cxClear", Sync},
        {"cxState", Sync},
        {"saveCxPwd", Sync},
        {"loadCxPwd", Sync},
        {"cxPwdState", Sync},
        {"clearCxPwd", Sync},
        {"cxClearCookies", SyncInt},
        {"cxSyncWeb", SyncInt},
        {"clearCookies", SyncBool},
        {"cookie", Sync},
        {"putCookie", Sync},
        {"putWebCookie", Sync},
        {"webCookie", Sync},
        {"webCookieLike", Sync},
        {"webCookieAll", Sync},
        {"clearCookiesFor", SyncBool},
        {"schoolClearCookies", SyncInt},
        {"openWeb", Sync},
        {"openWebEx", Sync},
        {"openUrl", Sync},
        {"openApp", Sync},
        {"hasApp", SyncBool},
        {"dark", SyncBool},
        {"barsTheme", Sync},
        {"payAlipay", SyncBool},
        {"addCalendar", Sync},
        {"shareFile", Sync},
        {"dingState", Local},
        {"dingList", Local},
        {"dingClear", Local},
        {"dingGrant", Local},
        {"wxState", Local},
        {"wxLogin", Local},
        {"wxSendSms", Local},
        {"wxLoginSms", Local},
        {"wxCard", Local},
        {"wxLogout", Local},
        {"permState", Local},
        {"permOpen", Local},
    };
    return methods;
}

// The names the shell answers synchronously: its command table.
inline std::vector<std::string_view> commandNames() {
    std::vector<std::string_view> names;
    for (const auto& [name, kind] : pageMethods())
        if (kind == Kind::Sync || kind == Kind::SyncBool || kind == Kind::SyncInt)
            names.push_back(name);
    return names;
}

} // namespace korvel::test
