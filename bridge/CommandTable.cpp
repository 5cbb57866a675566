#include "bridge/CommandTable.h"

#include "bridge/BridgeScript.h"

#include "platform/Background.h"
#include "platform/Post.h"

#include <memory>
#include <utility>

namespace korvel {

const std::vector<CommandTable::Method>& CommandTable::methods() {
    using enum Kind;
    // In the order and the groups the page finds them.
    // clang-format off
    static const std::vector<Method> rows = {
        // Network.
        {"req", Fire, ""}, {"req2", Fire, ""}, {"wake", Local, ""},
        // Storage.
        {"storageInfo", Text, ""}, {"clearWebCache", Text, ""},
        // Learning platform.
        {"cxAes", Text, "t"}, {"cxDumpCookies", Text, ""}, {"cxLoadCookies", Int, "t"},
        {"cxHasLogin", Bool, ""}, {"cxClearCookies", Int, ""}, {"cxSyncWeb", Int, ""},
        // Cookies.
        {"clearCookies", Bool, ""}, {"cookie", Text, "tt"}, {"putCookie", Text, "ttttt"},
        {"putWebCookie", Text, "ttt"}, {"webCookie", Text, "tt"}, {"webCookieLike", Text, "tt"},
        {"webCookieAll", Text, "t"}, {"clearCookiesFor", Bool, "t"},
        {"schoolClearCookies", Int, ""},
        // Opening things; openWebEx's warning flag is sent as "1" or "0".
        {"openWeb", Text, "tt"}, {"openWebEx", Text, "ttf"}, {"openUrl", Text, "t"},
        {"openApp", Text, "t"}, {"hasApp", Bool, "t"},
        // Appearance, payment, calendar and sharing; the shared file's type
        // is not sent: the shell takes it from the name.
        {"dark", Bool, ""}, {"barsTheme", Text, "t"}, {"payAlipay", Bool, "t"},
        {"addCalendar", Text, "tttttf"}, {"shareFile", Text, "tt-"},
        // Capabilities this shell does not have: fixed answers keep the
        // page's blocks for them hidden.
        {"dingState", Local, ""}, {"dingList", Local, ""}, {"dingClear", Local, ""},
        {"dingGrant", Local, ""}, {"wxState", Local, ""}, {"wxLogin", Local, ""},
        {"wxSendSms", Local, ""}, {"wxLoginSms", Local, ""}, {"wxCard", Local, ""},
        {"wxLogout", Local, ""}, {"permState", Local, ""}, {"permOpen", Local, ""},
        // Account slots: load, save, state, clear.
        {"loadCred", Text, ""}, {"saveCred", Text, "tt"}, {"credState", Text, ""},
        {"clearCred", Text, ""},
        {"loadPortalCred", Text, ""}, {"savePortalCred", Text, "tt"},
        {"portalCredState", Text, ""}, {"clearPortalCred", Text, ""},
        {"loadXlPwd", Text, ""}, {"saveXlPwd", Text, "tt"}, {"xlPwdState", Text, ""},
        {"clearXlPwd", Text, ""},
        {"loadCxPwd", Text, ""}, {"saveCxPwd", Text, "tt"}, {"cxPwdState", Text, ""},
        {"clearCxPwd", Text, ""},
        // Text slots: save, load, state, clear.
        {"saveWater", Text, "t"}, {"loadWater", Text, ""}, {"waterState", Text, ""},
        {"clearWater", Text, ""},
        {"saveCw", Text, "t"}, {"loadCw", Text, ""}, {"cwState", Text, ""}, {"clearCw", Text, ""},
        {"cxSave", Text, "t"}, {"cxLoad", Text, ""}, {"cxState", Text, ""}, {"cxClear", Text, ""},
    };
    // clang-format on
    return rows;
}

std::string CommandTable::scriptRows() {
    // Names and parameters are the table's own plain letters: nothing to escape.
    std::string rows;
    for (const auto& method : methods()) {
        const char* kind = "";
        switch (method.kind) {
        case Kind::Text:
            kind = "text";
            break;
        case Kind::Bool:
            kind = "bool";
            break;
        case Kind::Int:
            kind = "int";
            break;
        case Kind::Fire:
            kind = "fire";
            break;
        case Kind::Local:
            kind = "local";
            break;
        }
        if (!rows.empty())
            rows += ",";
        rows += "[\"" + std::string(method.name) + "\",\"" + kind + "\",\"" +
                std::string(method.params) + "\"]";
    }
    return rows;
}

std::string CommandTable::pageScript(std::string_view capability) {
    // The script's method table comes from the rows, so that the page finds
    // exactly the methods the table lists.
    constexpr std::string_view methods = "/*@KORVEL_METHODS@*/";
    constexpr std::string_view token = "@KORVEL_CAPABILITY@";
    std::string script(kBridgeScript);
    script.replace(script.find(methods), methods.size(), scriptRows());
    script.replace(script.find(token), token.size(), capability);
    return script;
}

CommandTable::CommandTable() {
    for (const auto& method : methods())
        if (isCommand(method.kind))
            rows_.emplace(std::string(method.name),
                          Row{[](const Args&) { return std::string(); }, {}, false});

    // None of the Android apps the page asks about exist on this platform.
    route("openApp", [](const Args&) { return std::string("notinstalled"); });
    route("hasApp", [](const Args&) { return std::string("0"); });
}

bool CommandTable::route(std::string_view name, Handler handler) {
    const auto it = rows_.find(name);
    if (it == rows_.end())
        return false;
    it->second = Row{std::move(handler), {}, true};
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
    it->second = Row{std::move(now), std::move(handler), true};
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

bool CommandTable::wired(std::string_view name) const {
    const auto it = rows_.find(name);
    return it != rows_.end() && it->second.wired;
}

const std::string& CommandTable::arg(const Args& args, size_t i) {
    static const std::string empty;
    return i < args.size() ? args[i] : empty;
}

} // namespace korvel
