#include "bridge/Bridge.h"

#include "bridge/CookieCommands.h"
#include "bridge/CredentialCommands.h"
#include "bridge/CxCommands.h"
#include "bridge/RequestMessage.h"
#include "bridge/SyncCall.h"
#include "cookies/WebCookieCache.h"
#include "net/Net.h"
#include "platform/MainQueue.h"
#include "platform/Signal.h"

namespace korvel {

Bridge::Bridge(std::shared_ptr<Net> net) : net_(std::move(net)) {
    CookieCommands::route(table_, WebCookieCache::shared());
    CxCommands::route(table_, WebCookieCache::shared());
    CredentialCommands::route(table_, CredStore());
}

void Bridge::attach(WebKitWebView* webView, std::weak_ptr<WebViewController> host) {
    webView_.set(webView);
    host_ = std::move(host);
}

std::string Bridge::handleSync(std::string_view text) {
    auto call = SyncCall::parse(text);
    return call ? dispatch(call->name, call->args) : std::string();
}

std::string Bridge::dispatch(std::string_view name, const CommandTable::Args& args) {
    return table_.dispatch(name, args);
}

void Bridge::receive(JSCValue* message) {
    auto request = RequestMessage::fromValue(message);
    if (!request)
        return;

    std::weak_ptr<Bridge> weak = weak_from_this();
    net_->send(request->method, request->path, request->body, request->referer, request->headers,
               [weak, id = request->id](NetResult result) {
                   // May run on the network thread, or before send() returns:
                   // the JSON is written here, off the main thread when it
                   // can be, then a later turn of the main loop delivers it,
                   // a few at a time when many arrive together.
                   MainQueue::post([weak, id, json = result.json()]() mutable {
                       if (auto self = weak.lock())
                           self->deliver(id, std::move(json));
                   });
               });
}

void Bridge::deliver(int64_t id, std::string json) {
    auto view = webView_.lock();
    if (!view)
        return;
    // The text goes to the page as an argument, not written into script
    // code: nothing to escape or parse, however large the answer. A page
    // without the function fails the call, which is not observed.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "id", g_variant_new_double(static_cast<double>(id)));
    // The variant takes the text as it is, NUL included, instead of a copy;
    // it is checked when WebKit reads it.
    auto* text = new std::string(std::move(json));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        text->c_str(), text->size() + 1,
        [](gpointer data) { delete static_cast<std::string*>(data); }, text));
    g_variant_dict_insert_value(
        &arguments, "text", g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes.get(), FALSE));
    // WebKit only borrows the arguments.
    const auto values = sinkVariant(g_variant_dict_end(&arguments));
    constexpr const char* kCall = "window.__nativeDone(id, text);";
    webkit_web_view_call_async_javascript_function(view.get(), kCall, -1, values.get(), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

void Bridge::registerHandler(WebKitUserContentManager* manager, std::shared_ptr<Bridge> bridge) {
    webkit_user_content_manager_register_script_message_handler(manager, "kvl", nullptr);
    connectSignalOwned<&Bridge::receive>(manager, "script-message-received::kvl",
                                         std::move(bridge));
}

} // namespace korvel
