#include "bridge/Bridge.h"

#include "bridge/CookieCommands.h"
#include "bridge/CredentialCommands.h"
#include "bridge/CxCommands.h"
#include "bridge/RequestMessage.h"
#include "bridge/ServiceCommands.h"
#include "bridge/SyncCall.h"
#include "cookies/WebCookieCache.h"
#include "net/BufferPool.h"
#include "net/FailureText.h"
#include "net/Net.h"
#include "platform/MainQueue.h"
#include "platform/Signal.h"
#include "platform/Trace.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <vector>

namespace korvel {

Bridge::Bridge(std::shared_ptr<Net> net, LocalStore::Places places)
    : net_(std::move(net)), services_(std::make_shared<ServiceCommands>(std::move(places))) {
    CookieCommands::route(table_, WebCookieCache::shared());
    CxCommands::route(table_, WebCookieCache::shared());
    CredentialCommands::route(table_, CredStore());
    ServiceCommands::route(table_, services_);
}

void Bridge::useKeyringWait(std::chrono::milliseconds limit) {
    CredentialCommands::route(table_, CredStore(limit));
}

void Bridge::attach(WebKitWebView* webView, std::weak_ptr<PageHost> host) {
    webView_.set(webView);
    services_->attach(std::move(host));
}

std::string Bridge::pageScript() const {
    return CommandTable::pageScript(capability_.token());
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
        waiting_.emplace(waiting, Waiting{std::shared_ptr<WebKitScriptMessageReply>(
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
    return Utf8::edgeBefore(text, std::min(text.size(), from + limit));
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
    // The reply's error text, not a value: the engine hands a text over as
    // it is, where a value is made into a script value here and serialized
    // (for a 1 KiB answer 75 us of the main thread, against 30). The text
    // is "id U+0001 json": the JSON has no control character unescaped and
    // the engine's own errors have none, so the bridge script tells them
    // apart.
    json.insert(0, std::to_string(id) + '\x01');
    webkit_script_message_reply_return_error_message(held.reply.get(), json.c_str());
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
