#include "webpage/WebPageViewController.h"

#include "platform/NativeCookieStore.h"
#include "platform/Post.h"
#include "platform/ScriptPanel.h"
#include "platform/Signal.h"
#include "platform/UriScheme.h"
#include "platform/UrlError.h"
#include "platform/UserAgent.h"
#include "platform/WebSession.h"
#include "webpage/LoadFailure.h"
#include "webpage/PageAddress.h"
#include "webpage/TouchProbe.h"

#include <algorithm>
#include <cmath>

namespace korvel {
namespace {

constexpr int kBarHeight = 44;
// How close to the left edge a back drag must start, and how far right it
// must go.
constexpr double kEdgeWidth = 24;
constexpr double kEdgeTravel = 64;
// The failure panel's heading sits this far above the panel's middle, its
// texts this far from the sides.
constexpr int kHeadingRaise = 54;
constexpr int kPanelInset = 28;
constexpr int kPanelButtonWidth = 208;
constexpr int kPanelButtonHeight = 44;

void openWithSystem(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

bool networkAvailable() {
    return g_network_monitor_get_network_available(g_network_monitor_get_default());
}

struct CookieListFree {
    void operator()(GSList* list) const {
        g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    }
};
using CookieList = std::unique_ptr<GSList, CookieListFree>;

// Counts the cookie copies still under way; the last one to finish starts
// the load on a later turn of the main loop.
struct CookieCopy {
    size_t pending = 0;
    std::function<void()> whenDone;
};

void cookieCopied(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<CookieCopy>> copy(
        static_cast<std::shared_ptr<CookieCopy>*>(data));
    // The store reports no errors worth acting on: the load starts anyway.
    webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    if (--(*copy)->pending == 0)
        postToMain(std::move((*copy)->whenDone));
}

} // namespace

std::shared_ptr<WebPageViewController>
WebPageViewController::create(const std::string& url, const std::string& title, Options options) {
    std::shared_ptr<WebPageViewController> page(
        new WebPageViewController(url, title, std::move(options)));
    page->build();
    page->openWithCookies();
    return page;
}

WebPageViewController::WebPageViewController(const std::string& url, const std::string& title,
                                             Options options)
    : startUrl_(url), startHash_(PageAddress::fragment(url)),
      pageTitle_(PageAddress::title(title, url)), options_(std::move(options)),
      hash_(startUrl_, startHash_) {
    if (!options_.openExternally)
        options_.openExternally = openWithSystem;
}

WebPageViewController::~WebPageViewController() {
    panelConnections_.clear();
    connections_.clear();
    if (web_)
        webkit_web_view_stop_loading(web_.get());
}

void WebPageViewController::build() {
    root_ = GObjectPtr<GtkWidget>::ref(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_widget_add_css_class(root_.get(), "korvel-page");
    gtk_box_append(GTK_BOX(root_.get()), buildBar());
    content_ = gtk_overlay_new();
    gtk_widget_set_vexpand(content_, TRUE);
    gtk_box_append(GTK_BOX(root_.get()), content_);
    buildWeb();
    buildProgress();
    installKeys();
}

GtkWidget* WebPageViewController::buildBar() {
    auto* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(bar, "korvel-page-bar");

    auto* closeButton = gtk_button_new_with_label(kCloseLabel);
    gtk_widget_add_css_class(closeButton, "korvel-page-close");
    gtk_widget_set_size_request(closeButton, 56, kBarHeight);
    gtk_widget_set_margin_start(closeButton, 8);
    gtk_widget_set_valign(closeButton, GTK_ALIGN_END);
    connections_.push_back(
        connectSignal<&WebPageViewController::close>(closeButton, "clicked", this));

    titleLabel_ = gtk_label_new(pageTitle_.c_str());
    gtk_widget_add_css_class(titleLabel_, "korvel-page-title");
    urlLabel_ = gtk_label_new("");
    gtk_widget_add_css_class(urlLabel_, "korvel-page-url");
    gtk_widget_set_visible(urlLabel_, FALSE);
    for (auto* label : {titleLabel_, urlLabel_}) {
        gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_label_set_xalign(GTK_LABEL(label), 0.5);
    }
    auto* titles = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(titles, TRUE);
    gtk_widget_set_valign(titles, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(titles, 6);
    gtk_widget_set_margin_end(titles, 6);
    gtk_box_append(GTK_BOX(titles), titleLabel_);
    gtk_box_append(GTK_BOX(titles), urlLabel_);

    auto* refreshButton = gtk_button_new_from_icon_name("view-refresh-symbolic");
    gtk_widget_add_css_class(refreshButton, "korvel-page-refresh");
    gtk_widget_set_tooltip_text(refreshButton, "刷新");
    gtk_widget_set_size_request(refreshButton, kBarHeight, kBarHeight);
    gtk_widget_set_margin_end(refreshButton, 8);
    gtk_widget_set_valign(refreshButton, GTK_ALIGN_END);
    connections_.push_back(
        connectSignal<&WebPageViewController::refresh>(refreshButton, "clicked", this));

    gtk_box_append(GTK_BOX(bar), closeButton);
    gtk_box_append(GTK_BOX(bar), titles);
    gtk_box_append(GTK_BOX(bar), refreshButton);
    return bar;
}

void WebPageViewController::buildWeb() {
    // No user content manager of ours: no script, no message handler. The
    // session is the main view's, so both see the same cookies.
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_user_agent(settings.get(), std::string(kUserAgent).c_str());
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    web_ = GObjectPtr<WebKitWebView>::ref(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings.get(),
                                     "network-session", WebSession::shared(), nullptr)));
    auto* view = web_.get();
    GdkRGBA white = {1, 1, 1, 1};
    webkit_web_view_set_background_color(view, &white);
    gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(content_), GTK_WIDGET(view));

    std::weak_ptr<WebPageViewController> weak = weak_from_this();
    TouchProbe::attach(GTK_WIDGET(view), [weak] {
        if (auto self = weak.lock())
            self->hash_.onTouch();
    });

    // The back drag starts at the left edge of the content; anywhere else
    // the press belongs to the page.
    auto* drag = gtk_gesture_drag_new();
    edgeDrag_ = GTK_GESTURE(drag);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(content_, GTK_EVENT_CONTROLLER(drag));
    connections_.push_back(
        connectSignal<&WebPageViewController::onEdgeDragBegin>(drag, "drag-begin", this));
    connections_.push_back(
        connectSignal<&WebPageViewController::onEdgeDragUpdate>(drag, "drag-update", this));
    connections_.push_back(
        connectSignal<&WebPageViewController::onEdgeDragEnd>(drag, "drag-end", this));

    connections_.push_back(connectSignal<&WebPageViewController::onProgress>(
        view, "notify::estimated-load-progress", this));
    connections_.push_back(
        connectSignal<&WebPageViewController::onLoadChanged>(view, "load-changed", this));
    connections_.push_back(
        connectSignal<&WebPageViewController::onLoadFailed>(view, "load-failed", this));
    connections_.push_back(connectSignal<&WebPageViewController::onTlsErrors>(
        view, "load-failed-with-tls-errors", this));
    connections_.push_back(
        connectSignal<&WebPageViewController::onDecidePolicy>(view, "decide-policy", this));
    connections_.push_back(connectSignal<&WebPageViewController::onCreate>(view, "create", this));
    connections_.push_back(connectSignal<&WebPageViewController::onClose>(view, "close", this));
    connections_.push_back(
        connectSignal<&WebPageViewController::onScriptDialog>(view, "script-dialog", this));
}

void WebPageViewController::buildProgress() {
    progress_ = gtk_progress_bar_new();
    gtk_widget_add_css_class(progress_, "korvel-page-progress");
    gtk_widget_add_css_class(progress_, "korvel-page-progress-done");
    gtk_widget_set_valign(progress_, GTK_ALIGN_START);
    gtk_widget_set_can_target(progress_, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(content_), progress_);
}

void WebPageViewController::installKeys() {
    auto group = GObjectPtr<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    const struct {
        const char* name;
        SignalConnection (*connect)(GSimpleAction*, WebPageViewController*);
    } actions[] = {
        {"close",
         [](GSimpleAction* a, WebPageViewController* self) {
             return connectSignal<&WebPageViewController::onCloseAction>(a, "activate", self);
         }},
        {"refresh",
         [](GSimpleAction* a, WebPageViewController* self) {
             return connectSignal<&WebPageViewController::onRefreshAction>(a, "activate", self);
         }},
        {"back",
         [](GSimpleAction* a, WebPageViewController* self) {
             return connectSignal<&WebPageViewController::onBackAction>(a, "activate", self);
         }},
    };
    for (const auto& a : actions) {
        auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(a.name, nullptr));
        connections_.push_back(a.connect(action.get(), this));
        g_action_map_add_action(G_ACTION_MAP(group.get()), G_ACTION(action.get()));
    }
    gtk_widget_insert_action_group(root_.get(), "page", G_ACTION_GROUP(group.get()));

    // Ahead of the page, as browsers take these keys before their pages do.
    auto* keys = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    const std::pair<const char*, const char*> shortcuts[] = {
        {"Escape", "page.close"},       {"<Control>w", "page.close"}, {"F5", "page.refresh"},
        {"<Control>r", "page.refresh"}, {"<Alt>Left", "page.back"},
    };
    for (const auto& [trigger, action] : shortcuts)
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(keys),
            gtk_shortcut_new(gtk_shortcut_trigger_parse_string(trigger),
                             gtk_named_action_new(action)));
    gtk_widget_add_controller(root_.get(), keys);

    auto* back = gtk_gesture_click_new();
    backButton_ = GTK_GESTURE(back);
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(back), 8); // the mouse's back button
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(back), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(root_.get(), GTK_EVENT_CONTROLLER(back));
    connections_.push_back(
        connectSignal<&WebPageViewController::onBackButton>(back, "pressed", this));
}

void WebPageViewController::close() {
    if (options_.dismiss)
        options_.dismiss();
}

void WebPageViewController::refresh() {
    hash_.reset();
    retryIdx_ = 0;
    removePanel();
    webkit_web_view_reload_bypass_cache(web_.get());
}

void WebPageViewController::goBackOrClose() {
    if (webkit_web_view_can_go_back(web_.get()))
        webkit_web_view_go_back(web_.get());
    else
        close();
}

void WebPageViewController::openWithCookies() {
    auto* store = NativeCookieStore::shared();
    CookieList cookies;
    if (store) {
        const auto guard = NativeCookieStore::lock();
        cookies.reset(soup_cookie_jar_all_cookies(store->jar()));
    }
    if (!cookies) {
        load(startUrl_);
        return;
    }
    // Every cookie of every domain, as stored (expiry and flags included);
    // the load waits until the last copy has been made.
    auto copy = std::make_shared<CookieCopy>();
    copy->pending = g_slist_length(cookies.get());
    copy->whenDone = [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->load(self->startUrl_);
    };
    auto* manager = webkit_network_session_get_cookie_manager(WebSession::shared());
    for (GSList* item = cookies.get(); item; item = item->next)
        webkit_cookie_manager_add_cookie(manager, static_cast<SoupCookie*>(item->data), nullptr,
                                         cookieCopied, new std::shared_ptr<CookieCopy>(copy));
}

void WebPageViewController::load(const std::string& url) {
    removePanel();
    hash_.onLoad();
    auto request = GObjectPtr<WebKitURIRequest>::adopt(webkit_uri_request_new(url.c_str()));
    webkit_web_view_load_request(web_.get(), request.get());
}

void WebPageViewController::watchForAnswer() {
    // WebKit offers no time-out per request: a main-frame load, whoever
    // started it, is given up when the server has not started to answer in
    // time.
    const unsigned serial = ++loadSerial_;
    awaitingResponse_ = true;
    postDelayed(options_.requestTimeoutMs, [weak = weak_from_this(), serial] {
        auto self = weak.lock();
        if (!self || self->loadSerial_ != serial || !self->awaitingResponse_)
            return;
        self->awaitingResponse_ = false;
        webkit_web_view_stop_loading(self->web_.get());
        const GErrorPtr timedOut(
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "the server did not answer"));
        self->handleFail(timedOut.get());
    });
}

void WebPageViewController::showUrl(const char* uri) {
    const auto text =
        PageAddress::shortUrl(uri ? std::optional<std::string_view>(uri) : std::nullopt);
    gtk_label_set_text(GTK_LABEL(urlLabel_), text.c_str());
    gtk_widget_set_visible(urlLabel_, !text.empty());
}

void WebPageViewController::armHash() {
    if (!hash_.arm())
        return;
    for (const unsigned delay : HashRestore::kStepsMs)
        postDelayed(delay, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->restoreHash();
        });
}

void WebPageViewController::restoreHash() {
    const char* uri = webkit_web_view_get_uri(web_.get());
    const auto script = hash_.attempt(uri ? std::optional<std::string_view>(uri) : std::nullopt);
    if (script)
        webkit_web_view_evaluate_javascript(web_.get(), script->c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
}

void WebPageViewController::handleFail(const GError* error) {
    const auto code = UrlError::classify(error, networkAvailable());
    const auto decision = LoadFailure::decide(code, retryIdx_);
    switch (decision.action) {
    case LoadFailure::Action::Ignore:
        return;
    case LoadFailure::Action::Retry:
        ++retryIdx_;
        showError({}, true);
        // Never cancelled: a refresh in between does not stop it.
        postDelayed(decision.delayMs, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->load(self->startUrl_);
        });
        return;
    case LoadFailure::Action::Final:
        showError(std::string(decision.message), false);
        return;
    }
}

void WebPageViewController::removePanel() {
    if (!errBox_)
        return;
    panelConnections_.clear();
    gtk_overlay_remove_overlay(GTK_OVERLAY(content_), errBox_);
    errBox_ = panelColumn_ = panelHeading_ = nullptr;
}

void WebPageViewController::showError(const std::string& message, bool retrying) {
    removePanel();
    // The panel covers the web view and the progress line, not the bar.
    errBox_ = gtk_overlay_new();
    gtk_widget_add_css_class(errBox_, "korvel-page-panel");
    gtk_overlay_set_child(GTK_OVERLAY(errBox_), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));

    panelColumn_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    panelHeading_ = gtk_label_new(
        std::string(retrying ? LoadFailure::kRetryingHeading : LoadFailure::kFinalHeading).c_str());
    gtk_widget_add_css_class(panelHeading_, "korvel-page-panel-heading");
    gtk_label_set_single_line_mode(GTK_LABEL(panelHeading_), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(panelHeading_), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(panelColumn_), panelHeading_);

    auto* text = gtk_label_new(retrying ? std::string(LoadFailure::kRetryingMessage).c_str()
                                        : message.c_str());
    gtk_widget_add_css_class(text, "korvel-page-panel-message");
    gtk_label_set_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
    gtk_widget_set_margin_top(text, 10);
    gtk_box_append(GTK_BOX(panelColumn_), text);

    if (!retrying) {
        auto* again = makeButton(std::string(LoadFailure::kRetryButton).c_str(), true);
        gtk_widget_set_margin_top(again, 28);
        panelConnections_.push_back(
            connectSignal<&WebPageViewController::retryNow>(again, "clicked", this));
        auto* browser = makeButton(std::string(LoadFailure::kBrowserButton).c_str(), false);
        gtk_widget_set_margin_top(browser, 12);
        panelConnections_.push_back(
            connectSignal<&WebPageViewController::openInBrowser>(browser, "clicked", this));
        gtk_box_append(GTK_BOX(panelColumn_), again);
        gtk_box_append(GTK_BOX(panelColumn_), browser);
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(errBox_), panelColumn_);
    panelConnections_.push_back(
        connectSignal<&WebPageViewController::onPlacePanel>(errBox_, "get-child-position", this));
    gtk_overlay_add_overlay(GTK_OVERLAY(content_), errBox_);
}

GtkWidget* WebPageViewController::makeButton(const char* title, bool filled) {
    auto* button = gtk_button_new_with_label(title);
    gtk_widget_add_css_class(button, "korvel-page-panel-button");
    gtk_widget_add_css_class(button, filled ? "korvel-filled" : "korvel-outlined");
    gtk_widget_set_size_request(button, kPanelButtonWidth, kPanelButtonHeight);
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    return button;
}

gboolean WebPageViewController::onPlacePanel(GtkWidget* child, GdkRectangle* allocation) {
    if (child != panelColumn_)
        return FALSE;
    // The column is centred, at most as wide as the panel less its insets,
    // with the heading's middle a fixed distance above the panel's.
    const int width = gtk_widget_get_width(errBox_);
    const int height = gtk_widget_get_height(errBox_);
    int minWidth = 0, natWidth = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minWidth, &natWidth, nullptr,
                       nullptr);
    const int w = std::max(minWidth, std::min(natWidth, width - 2 * kPanelInset));
    int minHeight = 0, natHeight = 0, headMin = 0, headNat = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, w, &minHeight, &natHeight, nullptr,
                       nullptr);
    gtk_widget_measure(panelHeading_, GTK_ORIENTATION_VERTICAL, w, &headMin, &headNat, nullptr,
                       nullptr);
    allocation->x = (width - w) / 2;
    allocation->y = height / 2 - kHeadingRaise - headNat / 2;
    allocation->width = w;
    allocation->height = natHeight;
    return TRUE;
}

void WebPageViewController::retryNow() {
    hash_.reset();
    retryIdx_ = 0;
    load(startUrl_);
}

void WebPageViewController::openInBrowser() {
    const char* uri = webkit_web_view_get_uri(web_.get());
    options_.openExternally(uri && *uri ? uri : startUrl_);
}

void WebPageViewController::onProgress(GParamSpec*) {
    double p = webkit_web_view_get_estimated_load_progress(web_.get());
    p = std::isnan(p) ? 1.0 : std::clamp(p, 0.0, 1.0);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), p);
    // The stylesheet fades the line out at completion.
    if (p >= 1.0)
        gtk_widget_add_css_class(progress_, "korvel-page-progress-done");
    else
        gtk_widget_remove_css_class(progress_, "korvel-page-progress-done");
}

void WebPageViewController::onLoadChanged(WebKitLoadEvent event) {
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        failed_ = false;
        watchForAnswer();
        break;
    case WEBKIT_LOAD_COMMITTED:
        awaitingResponse_ = false;
        break;
    case WEBKIT_LOAD_FINISHED:
        awaitingResponse_ = false;
        // The engine also ends failed loads this way.
        if (failed_)
            break;
        showUrl(webkit_web_view_get_uri(web_.get()));
        armHash();
        break;
    default:
        break;
    }
}

gboolean WebPageViewController::onLoadFailed(WebKitLoadEvent, const char*, GError* error) {
    failed_ = true;
    awaitingResponse_ = false;
    handleFail(error);
    return TRUE;
}

gboolean WebPageViewController::onTlsErrors(const char*, GTlsCertificate*, GTlsCertificateFlags) {
    // The load has failed and stays failed: no exception is ever made.
    failed_ = true;
    awaitingResponse_ = false;
    const GErrorPtr error(
        g_error_new_literal(G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, "untrusted certificate"));
    handleFail(error.get());
    return TRUE;
}

gboolean WebPageViewController::onDecidePolicy(WebKitPolicyDecision* decision,
                                               WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !*uri) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    const auto scheme = UriScheme::of(uri);
    if (scheme == "http" || scheme == "https" || scheme == "about") {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // A new window opens here instead, and joins this view's history.
        auto keep = GObjectPtr<WebKitURIRequest>::ref(request);
        webkit_policy_decision_ignore(decision);
        webkit_web_view_load_request(web_.get(), keep.get());
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // Other schemes belong to the system, but a web page must not pick a
    // local file for the desktop to open.
    if (scheme != "file")
        options_.openExternally(uri);
    return TRUE;
}

GtkWidget* WebPageViewController::onCreate(WebKitNavigationAction* action) {
    // A script's window opens in this view, as a plain request for its
    // address alone.
    auto* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && *uri) {
        auto plain = GObjectPtr<WebKitURIRequest>::adopt(webkit_uri_request_new(uri));
        webkit_web_view_load_request(web_.get(), plain.get());
    }
    return nullptr;
}

void WebPageViewController::onClose() {
    close();
}

gboolean WebPageViewController::onScriptDialog(WebKitScriptDialog* dialog) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        ScriptPanel::present(GTK_WINDOW(gtk_widget_get_root(root_.get())), dialog);
        return TRUE;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        return TRUE; // no text panel here: a prompt answers null
    default:
        return FALSE;
    }
}

void WebPageViewController::onEdgeDragBegin(double x, double) {
    edgeDragging_ = x <= kEdgeWidth;
    if (!edgeDragging_)
        gtk_gesture_set_state(edgeDrag_, GTK_EVENT_SEQUENCE_DENIED);
}

void WebPageViewController::onEdgeDragUpdate(double dx, double dy) {
    // Once the drag clearly goes right, it is ours and no longer the page's.
    if (edgeDragging_ && dx > kEdgeWidth && dx > 2 * std::abs(dy))
        gtk_gesture_set_state(edgeDrag_, GTK_EVENT_SEQUENCE_CLAIMED);
}

void WebPageViewController::onEdgeDragEnd(double dx, double dy) {
    const bool back = edgeDragging_ && dx >= kEdgeTravel && dx > 2 * std::abs(dy);
    edgeDragging_ = false;
    if (back)
        goBackOrClose();
}

void WebPageViewController::onBackButton(int, double, double) {
    // Ours alone: the page must not take the same press as a back step too.
    gtk_gesture_set_state(backButton_, GTK_EVENT_SEQUENCE_CLAIMED);
    goBackOrClose();
}

void WebPageViewController::onCloseAction(GVariant*) {
    close();
}

void WebPageViewController::onRefreshAction(GVariant*) {
    refresh();
}

void WebPageViewController::onBackAction(GVariant*) {
    goBackOrClose();
}

} // namespace korvel
