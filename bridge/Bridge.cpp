#include "bridge/Bridge.h"

#include "app/WebViewController.h"
#include "bridge/JsLiteral.h"
#include "bridge/RequestMessage.h"
#include "bridge/SyncCall.h"
#include "cookies/CookieCommands.h"
#include "cookies/WebCookieCache.h"
#include "credentials/CxCommands.h"
#include "net/Net.h"
#include "platform/Post.h"
#include "platform/Signal.h"
#include "webpage/PageAddress.h"

namespace korvel {

Bridge::Bridge(std::shared_ptr<Net> net) : net_(std::move(net)) {
    CookieCommands::route(table_, WebCookieCache::shared());
    CxCommands::route(table_, WebCookieCache::shared());
    // openWebEx's third argument (a warning flag) has no effect here.
    for (const char* name : {"openWeb", "openWebEx"})
        table_.route(name, [this](const CommandTable::Args& args) {
            return openWeb(CommandTable::arg(args, 0), CommandTable::arg(args, 1));
        });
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
                   // always hop to a later turn of the main loop.
                   postToMain([weak, id, result = std::move(result)] {
                       if (auto self = weak.lock())
                           self->deliver(id, result.json());
                   });
               });
}

void Bridge::deliver(int64_t id, const std::string& json) {
    auto view = webView_.lock();
    if (!view)
        return;
    const std::string script =
        "window.__nativeDone(" + std::to_string(id) + ", " + jsLiteral(json) + ");";
    webkit_web_view_evaluate_javascript(view.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void Bridge::registerHandler(WebKitUserContentManager* manager, std::shared_ptr<Bridge> bridge) {
    webkit_user_content_manager_register_script_message_handler(manager, "kvl", nullptr);
    connectSignalOwned<&Bridge::receive>(manager, "script-message-received::kvl",
                                         std::move(bridge));
}

} // namespace korvel
