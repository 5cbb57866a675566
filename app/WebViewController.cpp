#include "app/WebViewController.h"

#include "app/NavigationRule.h"
#include "app/OwnDocuments.h"
#include "app/PageLocator.h"
#include "bridge/Bridge.h"
#include "bridge/SyncCall.h"
#include "platform/Post.h"
#include "platform/Signal.h"
#include "platform/Trace.h"
#include "platform/UrlError.h"
#include "shellkit/FocusWrap.h"
#include "shellkit/PageSheets.h"
#include "shellkit/ScriptPanel.h"
#include "shellkit/WebViewLabel.h"
#include "webpage/EmbedShell.h"
#include "webpage/HandOff.h"
#include "webpage/WebPageViewController.h"

namespace korvel {
namespace {

// The two layers of the window, as screen readers name them.
constexpr const char* kMainPageName = "主页面";
constexpr const char* kInAppPageName = "应用内网页";

void openWithSystem(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

} // namespace

std::shared_ptr<WebViewController> WebViewController::create(std::shared_ptr<Net> net,
                                                             Options options) {
    std::shared_ptr<WebViewController> host(
        new WebViewController(std::move(net), std::move(options)));
    host->buildWebView();
    host->loadApp();
    if (host->options_.inspect)
        host->addInspectorKeys();
    return host;
}

WebViewController::WebViewController(std::shared_ptr<Net> net, Options options)
    : net_(std::move(net)), options_(std::move(options)) {
    if (!options_.openExternally)
        options_.openExternally = openWithSystem;
    // Every hand-off of this host and of its in-app page goes through here.
    options_.openExternally = [open = std::move(options_.openExternally)](const std::string& uri) {
        Trace::handOff("navigation", uri);
        open(uri);
    };
}

WebViewController::~WebViewController() {
    connections_.clear();
    // While the view is still there: what the page still asks is dismissed.
    handOff_.reset();
    sheets_.reset();
}

void WebViewController::buildWebView() {
    // The in-app page is a layer over the main page in the same window;
    // the main page keeps its state and scroll position underneath.
    root_ = GObjectPtr<GtkWidget>::ref(gtk_stack_new());
    gtk_widget_add_css_class(root_.get(), "korvel-host");
    // A plain group to screen readers: GTK would name an overlay by its type.
    main_ = GTK_WIDGET(
        g_object_new(GTK_TYPE_OVERLAY, "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr));
    auto* mainPage = gtk_stack_add_named(GTK_STACK(root_.get()), main_, "main");
    gtk_accessible_update_property(GTK_ACCESSIBLE(mainPage), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   kMainPageName, -1);
    connections_.push_back(connectSignal<&WebViewController::onTransition>(
        root_.get(), "notify::transition-running", this));

    // The bridge script is added once the page's directory is known.
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    bridge_ = std::make_shared<Bridge>(net_, LocalStore::Places::ofApp(options_.bundleDir));
    Bridge::registerHandler(manager.get(), bridge_);

    // Made once, for this view and the in-app page's.
    shell_ = std::make_shared<EmbedShell>(options_.inspect);
    webView_ = shell_->newView(manager.get());
    GdkRGBA white = {1, 1, 1, 1};
    webkit_web_view_set_background_color(webView_.get(), &white);
    gtk_widget_set_hexpand(GTK_WIDGET(webView_.get()), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(webView_.get()), TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(main_), GTK_WIDGET(webView_.get()));
    sheets_ = std::make_unique<PageSheets>(GTK_OVERLAY(main_));
    // The main page shows no web address itself: those leave too.
    handOff_ = std::make_shared<HandOff>(*sheets_, options_.openExternally, true);
    connections_.push_back(WebViewLabel::follow(webView_.get()));
    // The page is all the window shows: past its last control, Tab goes
    // round to its first (Shift+Tab the other way), as the window would.
    focusWrap_ = std::make_unique<FocusWrap>(
        webView_.get(), main_, [view = webView_.get()](GtkDirectionType direction) {
            FocusWrap::focusEdge(view, direction == GTK_DIR_TAB_BACKWARD);
        });

    auto* view = webView_.get();
    connections_.push_back(
        connectSignal<&WebViewController::onDecidePolicy>(view, "decide-policy", this));
    connections_.push_back(
        connectSignal<&WebViewController::onLoadChanged>(view, "load-changed", this));
    connections_.push_back(
        connectSignal<&WebViewController::onLoadFailed>(view, "load-failed", this));
    connections_.push_back(
        connectSignal<&WebViewController::onScriptDialog>(view, "script-dialog", this));
    connections_.push_back(
        connectSignal<&WebViewController::onContextMenu>(view, "context-menu", this));

    bridge_->attach(view, weak_from_this());
}

void WebViewController::loadApp() {
    const auto dir = PageLocator::find(options_.pageCandidates);
    if (!dir) {
        showFatal(kMissingPage);
        return;
    }
    rule_ = NavigationRule(*dir);
    addBridgeScript();
    auto prefix = rule_.scriptPattern();
    prefix.pop_back(); // the pattern's "*"
    own_ = OwnDocuments::attach(webView_.get(), prefix);
    const auto index = takeString(g_build_filename(dir->c_str(), "index.html", nullptr));
    const auto uri = takeString(g_filename_to_uri(index.c_str(), nullptr, nullptr));
    webkit_web_view_load_uri(webView_.get(), uri.c_str());
}

void WebViewController::addBridgeScript() {
    // Only the top frame's documents of the page's own directory get
    // window.Android: a data: or other document shown in the view has none.
    const auto allowed = rule_.scriptPattern();
    const char* const allowList[] = {allowed.c_str(), nullptr};
    const auto text = bridge_->pageScript();
    auto* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(webView_.get()),
                                           script);
    webkit_user_script_unref(script);
}

void WebViewController::showFatal(const std::string& message) {
    // Only the latest message is kept on screen.
    if (failLabel_)
        gtk_overlay_remove_overlay(GTK_OVERLAY(main_), failLabel_.get());
    failLabel_ = GObjectPtr<GtkWidget>::ref(gtk_label_new(message.c_str()));
    auto* label = failLabel_.get();
    gtk_widget_add_css_class(label, "korvel-fatal");
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(label, GTK_ALIGN_FILL);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(label, 32);
    gtk_widget_set_margin_end(label, 32);
    gtk_widget_set_can_target(label, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(main_), label);
    settle();
}

void WebViewController::addInspectorKeys() {
    // Caught before the web view sees them: the page never takes them away.
    auto* controller = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    auto* weak = new std::weak_ptr<WebViewController>(weak_from_this());
    auto* action = gtk_callback_action_new(
        [](GtkWidget*, GVariant*, gpointer data) -> gboolean {
            if (auto self = static_cast<std::weak_ptr<WebViewController>*>(data)->lock())
                self->showInspector();
            return TRUE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<WebViewController>*>(data); });
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(controller),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string("F12|<Control><Shift>i"), action));
    gtk_widget_add_controller(root_.get(), controller);
    // Opened with the window: attaching needs the window the view is in.
    connections_.push_back(connectSignal<&WebViewController::onMapped>(root_.get(), "map", this));
}

void WebViewController::onMapped() {
    if (std::exchange(inspectorOpened_, true))
        return;
    showInspector();
}

void WebViewController::showInspector() {
    if (!options_.inspect)
        return;
    auto* view = page_ && !dismissing_ ? page_->webView() : webView_.get();
    auto* inspector = webkit_web_view_get_inspector(view);
    webkit_web_inspector_show(inspector);
    webkit_web_inspector_attach(inspector);
}

bool WebViewController::presentPage(const std::string& url, const std::string& title) {
    if (page_)
        return false;
    WebPageViewController::Options options;
    options.openExternally = options_.openExternally;
    options.shell = shell_;
    options.dismiss = [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->dismissPage();
    };
    page_ = WebPageViewController::create(url, title, std::move(options));
    auto* stackPage = gtk_stack_add_named(GTK_STACK(root_.get()), page_->widget(), "page");
    gtk_accessible_update_property(GTK_ACCESSIBLE(stackPage), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   kInAppPageName, -1);
    gtk_stack_set_visible_child_full(GTK_STACK(root_.get()), "page",
                                     GTK_STACK_TRANSITION_TYPE_SLIDE_UP);
    gtk_widget_grab_focus(GTK_WIDGET(page_->webView()));
    return true;
}

void WebViewController::dismissPage() {
    if (!page_ || dismissing_)
        return;
    dismissing_ = true;
    gtk_stack_set_visible_child_full(GTK_STACK(root_.get()), "main",
                                     GTK_STACK_TRANSITION_TYPE_SLIDE_DOWN);
    gtk_widget_grab_focus(GTK_WIDGET(webView_.get()));
    // Without an animation there is no end of one to wait for. Either way
    // the page goes on a later turn: this may run inside its own handlers.
    if (!gtk_stack_get_transition_running(GTK_STACK(root_.get())))
        postToMain([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->finishDismiss();
        });
}

void WebViewController::onTransition(GParamSpec*) {
    if (dismissing_ && !gtk_stack_get_transition_running(GTK_STACK(root_.get())))
        postToMain([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->finishDismiss();
        });
}

void WebViewController::finishDismiss() {
    if (!dismissing_ || !page_)
        return;
    dismissing_ = false;
    gtk_stack_remove(GTK_STACK(root_.get()), page_->widget());
    page_.reset();
    // A question the main page asked meanwhile is now in sight.
    sheets_->focus();
}

GtkWidget* WebViewController::sheet() const {
    return sheets_ ? sheets_->shown() : nullptr;
}

void WebViewController::whenSettled(std::function<void()> callback) {
    settled_ = std::move(callback);
    if (hasSettled_)
        settle();
}

void WebViewController::settle() {
    hasSettled_ = true;
    if (auto callback = std::exchange(settled_, nullptr))
        callback();
}

gboolean WebViewController::onDecidePolicy(WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    if (rule_.staysInView(target)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // The engine does not say which frame asked. A click the page's own
    // documents got is theirs; anything else is theirs only while no frame
    // of another origin is inside the page, and then asks first.
    if (webkit_navigation_action_is_user_gesture(action) && own_ && own_->clickedSinceInput()) {
        handOff_->request(target, true);
        return TRUE;
    }
    if (!own_) {
        Trace::dropped("navigation", target, "without the page");
        return TRUE;
    }
    own_->whenAlone([weak = weak_from_this(), target](bool alone) {
        auto self = weak.lock();
        if (!self)
            return;
        if (alone)
            self->handOff_->request(target, false);
        else
            Trace::dropped("navigation", target, "from a frame of another origin");
    });
    return TRUE;
}

void WebViewController::onLoadChanged(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_FINISHED)
        settle();
}

gboolean WebViewController::onLoadFailed(WebKitLoadEvent event, const char*, GError* error) {
    // Only failures before the page committed count, and of those only a
    // cancelled load is not a failure (a refused navigation emits nothing).
    if (event == WEBKIT_LOAD_COMMITTED || !error || UrlError::isCancelled(error))
        return TRUE;
    showFatal(std::string(kLoadFailedPrefix) + error->message);
    return TRUE;
}

gboolean WebViewController::onScriptDialog(WebKitScriptDialog* dialog) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        // The synchronous bridge channel; other prompts answer null, no panel.
        const char* message = webkit_script_dialog_get_message(dialog);
        if (!message)
            return TRUE;
        // A slow command answers later: the page goes on waiting in its
        // call, the window goes on drawing. A view that is gone by then has
        // closed the dialog itself and gets nothing.
        std::shared_ptr<WebKitScriptDialog> held(webkit_script_dialog_ref(dialog),
                                                 webkit_script_dialog_unref);
        auto prompt =
            bridge_->answerPrompt(message, [held, view = std::make_shared<GWeakPtr<WebKitWebView>>(
                                                      webView_.get())](std::string answer) {
                if (!view->lock())
                    return;
                webkit_script_dialog_prompt_set_text(held.get(),
                                                     SyncCall::answer(std::move(answer)).c_str());
                webkit_script_dialog_close(held.get());
            });
        // Answered on the spot: the engine takes the text when its call ends.
        if (prompt.answer)
            webkit_script_dialog_prompt_set_text(
                dialog, SyncCall::answer(std::move(*prompt.answer)).c_str());
        return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
        // Only the page's own documents' dialogs carry the capability; a
        // frame of another origin's is answered as dismissed at once, so a
        // stream of them cannot hold the window.
        const char* message = webkit_script_dialog_get_message(dialog);
        const auto own = bridge_->ownDialogText(message ? message : "");
        if (!own) {
            Trace::dropped("dialog", "", "of a frame of another origin");
            return TRUE;
        }
        // On the page, as in the in-app page: the window stays usable.
        sheets_->ask(ScriptPanel::question(dialog, *own));
        return TRUE;
    }
    default:
        return FALSE;
    }
}

gboolean WebViewController::onContextMenu(WebKitContextMenu* menu, WebKitHitTestResult*) {
    // The app's own page is no web page to go back on, stop or reload.
    for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
        auto* item = webkit_context_menu_get_item_at_position(menu, i);
        switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            webkit_context_menu_remove(menu, item);
            break;
        default:
            break;
        }
    }
    return FALSE; // the engine shows what is left
}

} // namespace korvel
