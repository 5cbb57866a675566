#include "bridge/Bridge.h"

#include "bridge/BridgeScript.h"

#include "bridge/CookieCommands.h"
#include "bridge/CredentialCommands.h"
#include "bridge/CxCommands.h"
#include "bridge/PageHost.h"
#include "bridge/RequestMessage.h"
#include "bridge/SyncCall.h"
#include "cookies/WebCookieCache.h"
#include "net/BufferPool.h"
#include "net/FailureText.h"
#include "net/Net.h"
#include "platform/Background.h"
#include "platform/MainQueue.h"
#include "platform/Post.h"
#include "platform/PrivateTempDir.h"
#include "platform/Signal.h"
#include "platform/Stylesheet.h"
#include "platform/ThemeName.h"
#include "platform/Trace.h"
#include "services/Appearance.h"
#include "services/CalendarEditor.h"
#include "services/CalendarEvent.h"
#include "services/PayLink.h"
#include "services/ShareRules.h"
#include "services/ShareSheet.h"
#include "services/WebLink.h"
#include "storage/StorageCache.h"

#include "webpage/PageAddress.h"
#include <adwaita.h>

#include <algorithm>
#include <vector>

namespace korvel {

Bridge::Bridge(std::shared_ptr<Net> net, LocalStore::Places places)
    : net_(std::move(net)), places_(std::move(places)), storage_(std::make_shared<StorageCache>()) {
    CookieCommands::route(table_, WebCookieCache::shared());
    CxCommands::route(table_, WebCookieCache::shared());
    CredentialCommands::route(table_, CredStore());
    // The report is a walk over the disk: the first one is answered when the
    // walk ends, later ones at once with the last report.
    table_.routeLater(
        "storageInfo", [this](const CommandTable::Args&) { return storageInfo(); },
        [storage = storage_, places = places_](const CommandTable::Args&,
                                               CommandTable::Reply reply) {
            storage->request([places] { return LocalStore::info(places); }, std::move(reply));
        });
    table_.route("clearWebCache", [storage = std::weak_ptr(storage_)](const CommandTable::Args&) {
        // The report made before the clear is no longer what the disk holds.
        LocalStore::clearWebCache([storage] {
            if (auto kept = storage.lock())
                kept->forget();
        });
        return std::string();
    });
    table_.route("dark", [](const CommandTable::Args&) { return std::string(dark() ? "1" : "0"); });
    table_.route("addCalendar",
                 [this](const CommandTable::Args& args) { return addCalendar(args); });
    table_.route("barsTheme", [this](const CommandTable::Args& args) {
        return barsTheme(CommandTable::arg(args, 0));
    });
    table_.route("openUrl", [this](const CommandTable::Args& args) {
        return openUrl(CommandTable::arg(args, 0));
    });
    table_.routeLater(
        "shareFile",
        [this](const CommandTable::Args& args) {
            return shareFile(CommandTable::arg(args, 0), CommandTable::arg(args, 1));
        },
        [this](const CommandTable::Args& args, CommandTable::Reply reply) {
            shareFile(CommandTable::arg(args, 0), CommandTable::arg(args, 1), std::move(reply));
        });
    table_.route("payAlipay", [](const CommandTable::Args& args) {
        return payAlipay(CommandTable::arg(args, 0));
    });
    // openWebEx's third argument (a warning flag) has no effect here.
    for (const char* name : {"openWeb", "openWebEx"})
        table_.route(name, [this](const CommandTable::Args& args) {
            return openWeb(CommandTable::arg(args, 0), CommandTable::arg(args, 1));
        });
}

void Bridge::useKeyringWait(std::chrono::milliseconds limit) {
    CredentialCommands::route(table_, CredStore(limit));
}

std::string Bridge::openWeb(const std::string& url, const std::string& title) {
    const auto checked = PageAddress::check(url);
    if (!checked)
        return kNotWeb;
    if (host_.expired())
        return kNoHost;
    // After the answer: the page's script is still waiting for it now.
    postToMain([host = host_, url = *checked, title] {
        if (auto self = host.lock())
            self->presentPage(url, title);
    });
    return {};
}

std::string Bridge::addCalendar(const CommandTable::Args& args) {
    const auto arg = &CommandTable::arg;
    const auto event = CalendarEvent::fromPage(arg(args, 0), arg(args, 1), arg(args, 2),
                                               arg(args, 3), arg(args, 4), arg(args, 5));
    if (!event)
        return CalendarEvent::kNoStart;
    if (host_.expired())
        return kNoHost;
    if (sheetShows())
        return kSheetOpen;
    sheetComing_ = true;
    postToMain([bridge = weak_from_this(), host = host_, event = *event] {
        if (auto self = bridge.lock())
            self->showSheet(host, [&event](GtkWindow* window) {
                return CalendarEditor::present(window, event);
            });
    });
    return {};
}

bool Bridge::sheetShows() const {
    const auto sheet = sheet_.lock();
    return sheetComing_ || (sheet && gtk_widget_get_visible(sheet.get()));
}

void Bridge::showSheet(const std::weak_ptr<PageHost>& host,
                       const std::function<GtkWidget*(GtkWindow*)>& present) {
    sheetComing_ = false;
    if (auto shown = host.lock())
        sheet_.set(present(shown->hostWindow()));
}

std::string Bridge::openUrl(std::string_view text) {
    if (const auto address = WebLink::address(text)) {
        // After the answer, whatever the system does with it.
        postToMain([uri = *address] {
            Trace::handOff("openUrl", uri);
            g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr,
                                                    nullptr);
        });
    }
    return {};
}

std::string Bridge::payAlipay(std::string_view order) {
    const auto link = PayLink::link(order);
    if (!link)
        return "0";
    GObjectPtr<GAppInfo> app =
        GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme("alipays"));
    if (!app)
        return "0";
    Trace::handOff("payAlipay", *link);
    g_app_info_launch_default_for_uri_async(link->c_str(), nullptr, nullptr, nullptr, nullptr);
    return "1";
}

std::string Bridge::shareFile(std::string_view name, std::string_view text) {
    const auto checked = ShareRules::check(name, text, !host_.expired());
    if (!checked.ok)
        return checked.failure;
    if (sheetShows())
        return kSheetOpen;
    const auto written = PrivateTempDir::write(checked.name, text);
    if (!written.error.empty())
        return "fail: " + written.error;
    sheetComing_ = true;
    postToMain([bridge = weak_from_this(), host = host_, path = written.path] {
        if (auto self = bridge.lock())
            self->showSheet(
                host, [&path](GtkWindow* window) { return ShareSheet::present(window, path); });
    });
    return {};
}

void Bridge::shareFile(std::string_view name, std::string_view text, CommandTable::Reply reply) {
    const auto checked = ShareRules::check(name, text, !host_.expired());
    if (!checked.ok) {
        reply(checked.failure);
        return;
    }
    if (sheetShows()) {
        reply(kSheetOpen);
        return;
    }
    // Taken from here on: a call while the file is written is refused too.
    sheetComing_ = true;
    // Up to 4 MiB: a worker writes it while the page waits and the window
    // goes on drawing.
    runInBackground([name = checked.name, text = std::string(text), host = host_,
                     bridge = weak_from_this(), reply = std::move(reply)]() mutable {
        auto written = PrivateTempDir::write(name, text);
        postToMain([written = std::move(written), host = std::move(host),
                    bridge = std::move(bridge), reply = std::move(reply)]() mutable {
            if (!written.error.empty()) {
                if (auto self = bridge.lock())
                    self->sheetComing_ = false;
                reply("fail: " + written.error);
                return;
            }
            reply(std::string());
            // After the answer: the page's script is still waiting for it now.
            postToMain([bridge, host, path = written.path] {
                if (auto self = bridge.lock())
                    self->showSheet(host, [&path](GtkWindow* window) {
                        return ShareSheet::present(window, path);
                    });
            });
        });
    });
}

std::string Bridge::storageInfo() {
    return storage_->answer([this] { return LocalStore::info(places_); });
}

bool Bridge::dark() {
    // The window follows the one style manager, and the page's colour-scheme
    // query follows it too, unless the GTK theme itself is a dark one, which
    // the engine reads on its own.
    if (adw_style_manager_get_dark(adw_style_manager_get_default()))
        return true;
    char* name = nullptr;
    if (auto* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-theme-name", &name, nullptr);
    const auto theme = takeString(name);
    const char* variable = g_getenv("GTK_THEME");
    return ThemeName::isDark(theme, variable ? variable : "");
}

std::string Bridge::barsTheme(std::string_view preference) {
    const auto style = Appearance::fromPreference(preference);
    if (host_.expired())
        return "none";
    // After the answer, and only while the host is still there.
    postToMain([host = host_, style] {
        if (host.expired())
            return;
        const auto scheme = style == Appearance::Style::Dark    ? ADW_COLOR_SCHEME_FORCE_DARK
                            : style == Appearance::Style::Light ? ADW_COLOR_SCHEME_FORCE_LIGHT
                                                                : Stylesheet::systemScheme();
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), scheme);
    });
    return {};
}

void Bridge::attach(WebKitWebView* webView, std::weak_ptr<PageHost> host) {
    webView_.set(webView);
    host_ = std::move(host);
    if (warmUpScheduled_)
        return;
    warmUpScheduled_ = true;
    postDelayed(kWarmUpDelayMs, [weak = weak_from_this()] {
        // The walk holds copies only, never the bridge.
        if (auto self = weak.lock())
            self->storage_->request([places = self->places_] { return LocalStore::info(places); },
                                    {});
    });
}

std::string Bridge::pageScript() const {
    constexpr std::string_view mark = "@KORVEL_CAPABILITY@";
    std::string script(kBridgeScript);
    script.replace(script.find(mark), mark.size(), capability_.token());
    return script;
}

Bridge::Prompt Bridge::answerPrompt(std::string_view text, CommandTable::Reply reply) {
    const auto started = Trace::now();
    auto call = SyncCall::parse(text, capability_.token());
    if (!call) {
        if (text.starts_with("kvl:"))
            Trace::refused("prompt");
        return {};
    }
    return {true, runSync(std::move(*call), std::move(reply), started)};
}

std::optional<std::string_view> Bridge::ownDialogText(std::string_view message) const {
    constexpr std::string_view lead = "kvl:";
    const size_t markLength = lead.size() + Capability::kLength + 1;
    if (message.size() < markLength || !message.starts_with(lead) ||
        message[markLength - 1] != ':' ||
        !capability_.matches(message.substr(lead.size(), Capability::kLength)))
        return std::nullopt;
    return message.substr(markLength);
}

std::optional<std::string> Bridge::runSync(SyncCall call, CommandTable::Reply reply,
                                           int64_t started) {
    if (Trace::enabled()) {
        // A later answer is traced when it arrives, timed from the call.
        reply = [reply = std::move(reply), traced = call, known = table_.knows(call.name),
                 started](std::string answer) {
            Trace::command(traced.name, known, traced.args, answer, started);
            reply(std::move(answer));
        };
    }
    auto answer = table_.dispatch(call.name, call.args, std::move(reply));
    if (answer)
        Trace::command(call.name, table_.knows(call.name), call.args, *answer, started);
    return answer;
}

std::string Bridge::dispatch(std::string_view name, const CommandTable::Args& args) {
    return table_.dispatch(name, args);
}

gboolean Bridge::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    RequestMessage request;
    const auto reading = RequestMessage::fromValue(message, capability_, request);
    if (reading == RequestMessage::Reading::Other)
        return TRUE;
    if (reading == RequestMessage::Reading::Foreign) {
        // A frame of another origin, or script that wrote the message itself.
        Trace::refused("message");
        return TRUE;
    }

    const auto started = Trace::now();
    Trace::request(request.id, request.method, request.path, request.body.size(),
                   request.headers.size());
    // The reply stays on the main thread; the network thread carries only
    // its number.
    uint64_t waiting = 0;
    if (reply) {
        waiting = ++nextWaiting_;
        waiting_.emplace(waiting,
                         Waiting{GObjectPtr<JSCContext>::ref(jsc_value_get_context(message)),
                                 std::shared_ptr<WebKitScriptMessageReply>(
                                     webkit_script_message_reply_ref(reply),
                                     webkit_script_message_reply_unref)});
    }
    std::weak_ptr<Bridge> weak = weak_from_this();
    auto done = [weak, id = request.id, started, waiting](NetResult result) {
        // May run on the network thread, or before send() returns: the JSON
        // is written here, off the main thread when it can be, then a later
        // turn of the main loop delivers it, a few at a time when many
        // arrive together.
        auto json = result.takeJson();
        if (Trace::enabled())
            Trace::result(id, result.status, result.body, json.size(), started);
        BufferPool::shared().give(std::move(result.body));
        MainQueue::post([weak, id, waiting, json = std::move(json)]() mutable {
            if (auto self = weak.lock())
                self->deliverAnswer(id, std::move(json), waiting);
        });
    };
    if (reading == RequestMessage::Reading::TooLong) {
        done({0, std::string(FailureText::kRequestTooLarge), ""});
        return TRUE;
    }
    net_->send(request.method, request.path, request.body, request.referer, request.headers,
               std::move(done));
    return TRUE;
}

namespace {

// The first parts wait in a map of the page's window under a registered
// symbol (not a name the page lists); the last joins them, if every part
// arrived in this page, and hands the whole text to the page's callback.
constexpr const char* kPart = R"js(
const parts = window[Symbol.for('korvel.answerParts')] ??= new Map();
const had = parts.get(key);
if (part === 0 || (had && had.count === part))
  parts.set(key, {count: part + 1, text: part === 0 ? text : had.text + text});
else
  parts.delete(key);)js";
constexpr const char* kLastPart = R"js(
const parts = window[Symbol.for('korvel.answerParts')];
const had = parts && parts.get(key);
if (parts) parts.delete(key);
if (had && had.count === part)
  window.__nativeDone(id, had.text + text);)js";
constexpr const char* kWhole = "window.__nativeDone(id, text);";

// Where to end a part of at most `limit` bytes without cutting a character.
size_t partEnd(const std::string& text, size_t from, size_t limit) {
    size_t end = std::min(text.size(), from + limit);
    while (end < text.size() && end > from + 1 &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

} // namespace

void Bridge::deliverAnswer(int64_t id, std::string json, uint64_t waiting) {
    const auto it = waiting_.find(waiting);
    if (it == waiting_.end()) {
        deliver(id, std::move(json), true);
        return;
    }
    Waiting held = std::move(it->second);
    waiting_.erase(it);
    // A larger answer goes in parts; its message's reply is left empty.
    if (json.size() > kPartBytes || !webView_.lock()) {
        deliver(id, std::move(json), true);
        return;
    }
    auto value = GObjectPtr<JSCValue>::adopt(
        jsc_value_new_array(held.context.get(), G_TYPE_DOUBLE, static_cast<double>(id),
                            G_TYPE_STRING, json.c_str(), G_TYPE_NONE));
    webkit_script_message_reply_return_value(held.reply.get(), value.get());
}

void Bridge::deliver(int64_t id, std::string json, bool checked) {
    if (!webView_.lock())
        return;
    if (json.size() <= kPartBytes) {
        call(kWhole, id, std::move(json), checked);
        return;
    }
    // One large text through one call stalls the window while the engine
    // converts it; parts keep each turn of the main loop short.
    const uint64_t key = ++nextKey_;
    std::vector<std::string> parts;
    for (size_t from = 0; from < json.size();) {
        const size_t end = partEnd(json, from, kPartBytes);
        parts.push_back(json.substr(from, end - from));
        from = end;
    }
    BufferPool::shared().give(std::move(json));
    std::weak_ptr<Bridge> weak = weak_from_this();
    const auto count = static_cast<int64_t>(parts.size());
    for (int64_t i = 0; i < count; ++i)
        MainQueue::post([weak, id, key, i, count, checked, text = std::move(parts[i])]() mutable {
            if (auto self = weak.lock())
                self->call(i + 1 < count ? kPart : kLastPart, id, std::move(text), checked, key, i);
        });
}

void Bridge::call(const char* script, int64_t id, std::string text, bool checked, uint64_t key,
                  int64_t part) {
    auto view = webView_.lock();
    if (!view)
        return;
    // The text goes to the page as an argument, not written into script
    // code: nothing to escape or parse, however large the answer. A page
    // without the function fails the call, which is not observed.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "id", g_variant_new_double(static_cast<double>(id)));
    g_variant_dict_insert_value(&arguments, "key", g_variant_new_double(static_cast<double>(key)));
    g_variant_dict_insert_value(&arguments, "part",
                                g_variant_new_double(static_cast<double>(part)));
    // The variant takes the text as it is, NUL included, instead of a copy;
    // it is checked when WebKit reads it, unless it is known to be UTF-8
    // without NUL already (parts end between characters).
    auto* owned = new std::string(std::move(text));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        owned->c_str(), owned->size() + 1,
        [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
    g_variant_dict_insert_value(
        &arguments, "text",
        g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes.get(), checked ? TRUE : FALSE));
    // WebKit only borrows the arguments.
    const auto values = sinkVariant(g_variant_dict_end(&arguments));
    webkit_web_view_call_async_javascript_function(view.get(), script, -1, values.get(), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

void Bridge::registerHandler(WebKitUserContentManager* manager, std::shared_ptr<Bridge> bridge) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "kvl", nullptr);
    connectSignalOwned<&Bridge::receive>(manager, "script-message-with-reply-received::kvl",
                                         std::move(bridge));
}

} // namespace korvel
