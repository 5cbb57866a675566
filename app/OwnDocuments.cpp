#include "app/OwnDocuments.h"

#include "platform/JsLiteral.h"
#include "platform/Signal.h"
#include "webpage/TouchProbe.h"

namespace korvel {
namespace {

constexpr const char* kHandler = "kvlOwnDocuments";

// In every frame, in the shell's world: a document of the page's own
// (the page directory's top document, or a frame that can reach it)
// reports its clicks, ahead of the page's own handlers.
std::string clickScript(const std::string& prefix) {
    return "(function () { 'use strict'; var own = false; try { own = String(top.location.href)"
           ".indexOf(" +
           jsLiteral(prefix) +
           ") === 0 && (window === top || !!top.document); } catch (e) { own = false; }"
           " if (!own) return; var handler = window.webkit.messageHandlers." +
           kHandler +
           "; addEventListener('click', function () { handler.postMessage('click'); }, true);"
           " })();";
}

// In every frame, in the page's world: a frame of the page's own origin
// shows its dialogs through the top document, whose dialogs the shell
// knows as the page's.
std::string dialogScript(const std::string& prefix) {
    return "(function () { 'use strict'; try { if (window === top) return; var t = top;"
           " if (String(t.location.href).indexOf(" +
           jsLiteral(prefix) +
           ") !== 0) return; var a = t.alert, c = t.confirm;"
           " window.alert = function (m) { return arguments.length ? a.call(t, m) : a.call(t); };"
           " window.confirm = function (m) { return arguments.length ? c.call(t, m) : c.call(t); };"
           " } catch (e) {} })();";
}

// Run in the top document, in the shell's world: true when it is the
// page's own and every frame inside it, at any depth, shares its origin.
std::string aloneScript(const std::string& prefix) {
    return "(function () { 'use strict'; function strange(w) {"
           " for (var i = 0; i < w.frames.length; ++i) { var f = w.frames[i];"
           " try { if (!f.document) return true; } catch (e) { return true; }"
           " if (strange(f)) return true; } return false; }"
           " try { return String(location.href).indexOf(" +
           jsLiteral(prefix) + ") === 0 && !strange(window); } catch (e) { return false; } })()";
}

void addScript(WebKitUserContentManager* manager, const std::string& source, const char* world) {
    auto* script =
        world
            ? webkit_user_script_new_for_world(
                  source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

} // namespace

std::shared_ptr<OwnDocuments> OwnDocuments::attach(WebKitWebView* view,
                                                   const std::string& pagePrefix) {
    std::shared_ptr<OwnDocuments> own(new OwnDocuments(view, pagePrefix));
    auto* manager = webkit_web_view_get_user_content_manager(view);
    addScript(manager, clickScript(pagePrefix), kWorld);
    addScript(manager, dialogScript(pagePrefix), nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, kHandler, kWorld);
    own->connections_.push_back(connectSignal<&OwnDocuments::onMessage>(
        manager, (std::string("script-message-received::") + kHandler).c_str(), own.get()));
    TouchProbe::attach(GTK_WIDGET(view), [weak = std::weak_ptr<OwnDocuments>(own)] {
        if (auto self = weak.lock())
            self->onInput();
    });
    return own;
}

OwnDocuments::OwnDocuments(WebKitWebView* view, std::string pagePrefix)
    : view_(view), pagePrefix_(std::move(pagePrefix)) {}

void OwnDocuments::onMessage(JSCValue*) {
    // Only the shell's script posts here: the page's world has no such
    // handler.
    clickedAt_ = inputs_;
}

void OwnDocuments::whenAlone(std::function<void(bool alone)> answer) {
    auto view = view_.lock();
    if (!view)
        return;
    struct Ask {
        std::weak_ptr<OwnDocuments> self;
        std::function<void(bool)> answer;
    };
    webkit_web_view_evaluate_javascript(
        view.get(), aloneScript(pagePrefix_).c_str(), -1, kWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
            auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), result, nullptr));
            if (!ask->self.lock())
                return;
            // No answer (the document went away) counts as not alone.
            ask->answer(value && jsc_value_is_boolean(value.get()) &&
                        jsc_value_to_boolean(value.get()));
        },
        new Ask{weak_from_this(), std::move(answer)});
}

} // namespace korvel
