#include "webpage/WebPageViewController.h"

#include "platform/Post.h"
#include "platform/Signal.h"
#include "shellkit/WebViewLabel.h"
#include "webpage/EmbedShell.h"
#include "webpage/PageAddress.h"
#include "webpage/PageContextMenu.h"
#include "webpage/PageKeys.h"
#include "webpage/TouchProbe.h"

#include <cmath>

namespace korvel {
namespace {

// How close to the left edge a back drag must start, and how far right it
// must go.
constexpr double kEdgeWidth = 24;
constexpr double kEdgeTravel = 64;
// How long a closing waits for a page to let go or to ask: long enough for
// a busy web process to bring the site's question, which guards what the
// user typed there, short enough that a script that never ends holds no one.
constexpr unsigned kLeaveWaitMs = 3000;
// The shell's own scripts run in a world of its own, out of the site's reach.
constexpr const char* kTurnWorld = "korvel-page-turn";

void openWithSystem(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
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
    if (!options_.shell)
        options_.shell = std::make_shared<EmbedShell>(false);
}

WebPageViewController::~WebPageViewController() {
    closing_ = true;
    connections_.clear();
    load_.reset();
    // The rooms answer what is still open (a site's pending alert, a
    // download waiting for its place) while the view is still there.
    downloads_.reset();
    policy_.reset();
    handOff_.reset();
    sheets_.reset();
    panel_.reset();
    if (web_)
        webkit_web_view_stop_loading(web_.get());
    // A turn still asked of the web process holds the view, which would
    // outlive the page with a script that never ends.
    if (web_ && turnsPending_ > 0)
        webkit_web_view_terminate_web_process(web_.get());
}

void WebPageViewController::build() {
    root_ = GObjectPtr<GtkWidget>::ref(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_widget_add_css_class(root_.get(), "korvel-page");
    chrome_ = std::make_unique<PageChrome>(
        pageTitle_,
        [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->close();
        },
        [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->refresh();
        },
        [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->stop();
        });
    gtk_box_append(GTK_BOX(root_.get()), chrome_->bar());
    // Toasts (a download's end) show over everything the content holds.
    toasts_ = ADW_TOAST_OVERLAY(adw_toast_overlay_new());
    gtk_widget_set_vexpand(GTK_WIDGET(toasts_), TRUE);
    gtk_box_append(GTK_BOX(root_.get()), GTK_WIDGET(toasts_));
    // A plain group to screen readers: GTK would name an overlay by its type.
    content_ = GTK_WIDGET(
        g_object_new(GTK_TYPE_OVERLAY, "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr));
    gtk_widget_set_vexpand(content_, TRUE);
    adw_toast_overlay_set_child(toasts_, content_);
    buildWeb();
    gtk_overlay_add_overlay(GTK_OVERLAY(content_), chrome_->progressLine());
    panel_ = std::make_unique<FailurePanel>(
        GTK_OVERLAY(content_),
        [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->retry();
        },
        [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->openInBrowser();
        });
    PageLoad::Options load;
    load.startUrl = startUrl_;
    load.timeoutMs = options_.requestTimeoutMs;
    load.monitor = options_.networkMonitor;
    load.starting = [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->hash_.onLoad();
    };
    load.untrusted = [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->chrome_->showSecurity(PageSecurity::Level::Broken);
    };
    load_ = PageLoad::attach(web_.get(), *panel_, std::move(load));
    sheets_ = std::make_unique<PageSheets>(GTK_OVERLAY(content_));
    handOff_ = std::make_shared<HandOff>(*sheets_, options_.openExternally);
    policy_ = std::make_unique<PagePolicy>(web_.get(), *handOff_);
    downloads_ = PageDownloads::attach(
        web_.get(),
        [weak = weak_from_this()](const std::string& uri) {
            auto self = weak.lock();
            return self && !self->closing_ && self->policy_->userAsked(uri);
        },
        toasts_, options_.openExternally);
    findBar_ = std::make_unique<FindBar>(web_.get());
    gtk_box_insert_child_after(GTK_BOX(root_.get()), findBar_->widget(), chrome_->bar());
    print_ = PagePrint::attach(web_.get());
    zoom_ = std::make_unique<PageZoom>(web_.get(), [weak = weak_from_this()](double level) {
        if (auto self = weak.lock())
            self->chrome_->menu().showZoom(level);
    });
    installKeys();
    showHistory();
}

void WebPageViewController::buildWeb() {
    // No user content manager of ours: no script, no message handler. The
    // session is the main view's, so both see the same cookies.
    web_ = options_.shell->newView();
    auto* view = web_.get();
    showGround();
    connections_.push_back(connectSignal<&WebPageViewController::onDark>(
        adw_style_manager_get_default(), "notify::dark", this));
    gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(content_), GTK_WIDGET(view));
    connections_.push_back(WebViewLabel::follow(view));
    // Past the page's last link, Tab goes round to the bar.
    focusWrap_ = std::make_unique<FocusWrap>(view, root_.get(),
                                             [bar = chrome_->bar()](GtkDirectionType direction) {
                                                 // From the bar's first control (its last, going
                                                 // back), wherever the engine has left the focus.
                                                 if (auto* root = gtk_widget_get_root(bar))
                                                     gtk_root_set_focus(root, nullptr);
                                                 gtk_widget_child_focus(bar, direction);
                                             });

    std::weak_ptr<WebPageViewController> weak = weak_from_this();
    // Any input of the user's (a press, a scroll, a key) means the user is
    // at work on the page: the route must not change under them.
    TouchProbe::attach(GTK_WIDGET(view), [weak] {
        if (auto self = weak.lock())
            self->hash_.onTouch();
    });

    // The back drag starts at the left edge of the content; anywhere else
    // the press belongs to the page. It is a finger's gesture: a mouse
    // pressed near the edge is selecting text from the start of a line.
    auto* drag = gtk_gesture_drag_new();
    edgeDrag_ = GTK_GESTURE(drag);
    gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(drag), TRUE);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(content_, GTK_EVENT_CONTROLLER(drag));
    connections_.push_back(
        connectSignal<&WebPageViewController::onEdgeDragBegin>(drag, "drag-begin", this));
    connections_.push_back(
        connectSignal<&WebPageViewController::onEdgeDragUpdate>(drag, "drag-update", this));
    connections_.push_back(
        connectSignal<&WebPageViewController::onEdgeDragEnd>(drag, "drag-end", this));

    // Notes typing in the page's fields, before the page has the key.
    auto* typing = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(typing, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(GTK_WIDGET(view), typing);
    connections_.push_back(
        connectSignal<&WebPageViewController::onPageKey>(typing, "key-pressed", this));

    connections_.push_back(connectSignal<&WebPageViewController::onProgress>(
        view, "notify::estimated-load-progress", this));
    connections_.push_back(
        connectSignal<&WebPageViewController::onLoadChanged>(view, "load-changed", this));
    connections_.push_back(connectSignal<&WebPageViewController::onClose>(view, "close", this));
    connections_.push_back(
        connectSignal<&WebPageViewController::onScriptDialog>(view, "script-dialog", this));
    connections_.push_back(
        connectSignal<&WebPageViewController::onLoading>(view, "notify::is-loading", this));
    connections_.push_back(connectSignal<&WebPageViewController::onHistoryChanged>(
        webkit_web_view_get_back_forward_list(view), "changed", this));
    connections_.push_back(connectSignal<&WebPageViewController::onPlainContent>(
        view, "insecure-content-detected", this));
    connections_.push_back(
        connectSignal<&WebPageViewController::onContextMenu>(view, "context-menu", this));
}

void WebPageViewController::installKeys() {
    auto group = GObjectPtr<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    auto* page = G_ACTION_MAP(group.get());
    using Page = WebPageViewController;
    const std::pair<const char*, void (Page::*)()> commands[] = {
        {"close", &Page::close},
        {"refresh", &Page::refresh},
        {"stop", &Page::stop},
        {"escape", &Page::escape},
        {"back", &Page::goBackOrClose},
        {"go-back", &Page::goBack},
        {"go-forward", &Page::goForward},
        {"open-browser", &Page::openInBrowser},
        {"copy-link", &Page::copyLink},
    };
    for (const auto& [name, run] : commands)
        actions_.push_back(
            std::make_unique<PageAction>(page, name, [this, run = run] { (this->*run)(); }));
    goBack_ = G_SIMPLE_ACTION(g_action_map_lookup_action(page, "go-back"));
    goForward_ = G_SIMPLE_ACTION(g_action_map_lookup_action(page, "go-forward"));
    findBar_->addActions(page);
    print_->addActions(page);
    zoom_->addActions(page);
    gtk_widget_insert_action_group(root_.get(), "page", G_ACTION_GROUP(group.get()));

    // Two controllers, ahead of the page and after it, made from the keys
    // the shortcuts window lists.
    GtkEventController* keys[] = {gtk_shortcut_controller_new(), gtk_shortcut_controller_new()};
    gtk_event_controller_set_propagation_phase(keys[0], GTK_PHASE_CAPTURE);
    gtk_event_controller_set_propagation_phase(keys[1], GTK_PHASE_BUBBLE);
    for (const auto& row : PageKeys::rows()) {
        const std::string action(row.action);
        for (const auto* triggers : {&row.shown, &row.more})
            for (const auto trigger : *triggers)
                gtk_shortcut_controller_add_shortcut(
                    GTK_SHORTCUT_CONTROLLER(keys[row.afterPage ? 1 : 0]),
                    gtk_shortcut_new(
                        gtk_shortcut_trigger_parse_string(std::string(trigger).c_str()),
                        gtk_named_action_new(action.c_str())));
    }
    for (auto* controller : keys)
        gtk_widget_add_controller(root_.get(), controller);

    auto* back = gtk_gesture_click_new();
    backButton_ = GTK_GESTURE(back);
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(back), 8); // the mouse's back button
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(back), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(root_.get(), GTK_EVENT_CONTROLLER(back));
    connections_.push_back(
        connectSignal<&WebPageViewController::onBackButton>(back, "pressed", this));

    auto* forward = gtk_gesture_click_new();
    forwardButton_ = GTK_GESTURE(forward);
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(forward), 9); // the mouse's forward button
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(forward), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(root_.get(), GTK_EVENT_CONTROLLER(forward));
    connections_.push_back(
        connectSignal<&WebPageViewController::onForwardButton>(forward, "pressed", this));
}

void WebPageViewController::close() {
    // Asked once per closing: more ways of closing meanwhile wait for it.
    if (closing_ || leaving_)
        return;
    // What the site asked is answered as dismissed first: a page that keeps
    // asking must not keep the user in it.
    sheets_->dismissAll();
    leaving_ = true;
    const unsigned attempt = ++leaveAttempt_;
    if (typed_) {
        askToLeave([weak = weak_from_this()](bool leave) {
            if (auto self = weak.lock())
                leave ? self->leave() : self->stay();
        });
        return;
    }
    // The page's own "leave this page?" comes as a question of the engine's;
    // a page without one lets go at once. One that answers neither way in
    // time (a script that never ends) is left all the same.
    webkit_web_view_try_close(web_.get());
    if (!leaving_)
        return;
    postDelayed(kLeaveWaitMs, [weak = weak_from_this(), attempt] {
        auto self = weak.lock();
        if (!self || !self->leaving_ || self->leaveAsked_ || self->leaveAttempt_ != attempt)
            return;
        // A script that never ends would keep its process busy, and the
        // view waiting on it, after the page has gone.
        if (self->turnsPending_ > 0)
            webkit_web_view_terminate_web_process(self->web_.get());
        self->leave();
    });
}

void WebPageViewController::leave() {
    // What the site asked is answered as dismissed, and it is heard no more.
    if (closing_)
        return;
    closing_ = true;
    load_->close();
    leaving_ = false;
    sheets_->dismissAll();
    if (options_.dismiss)
        options_.dismiss();
}

void WebPageViewController::stay() {
    leaving_ = false;
    leaveAsked_ = false;
}

void WebPageViewController::askToLeave(std::function<void(bool leave)> answered) {
    leaveAsked_ = true;
    PageSheets::Question question;
    question.message = kLeaveQuestion;
    question.labels = {kStay, kLeave};
    // Staying is the safe answer: Return and Escape give it.
    question.dismissal = 0;
    question.preferred = 0;
    question.suggested = PageSheets::kNone;
    question.answer = [answered = std::move(answered)](size_t choice) { answered(choice == 1); };
    sheets_->ask(std::move(question));
}

bool WebPageViewController::inField() const {
    // The engine's editor says whether the page's caret is in something the
    // user can type into; that counts only while the page has the keys.
    auto* root = gtk_widget_get_root(root_.get());
    auto* focus = root ? gtk_root_get_focus(root) : nullptr;
    auto* view = GTK_WIDGET(web_.get());
    if (!focus || !(focus == view || gtk_widget_is_ancestor(focus, view)))
        return false;
    auto* editor = webkit_web_view_get_editor_state(web_.get());
    return editor && webkit_editor_state_is_paste_available(editor);
}

gboolean WebPageViewController::onPageKey(guint keyval, guint, GdkModifierType state) {
    // A character, a deletion, a paste or a cut in one of the page's
    // fields: what the user typed would be lost with the page.
    const bool command = (state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) != 0;
    const gunichar character = gdk_keyval_to_unicode(keyval);
    const bool edits =
        command ? (state & GDK_CONTROL_MASK) != 0 && (keyval == GDK_KEY_v || keyval == GDK_KEY_V ||
                                                      keyval == GDK_KEY_x || keyval == GDK_KEY_X)
                : (character >= 0x20 && character != 0x7f) || keyval == GDK_KEY_BackSpace ||
                      keyval == GDK_KEY_Delete || keyval == GDK_KEY_KP_Delete;
    if (edits && !typed_ && inField())
        typed_ = true;
    return FALSE; // the page's key all the same
}

void WebPageViewController::refresh() {
    hash_.reset();
    load_->reload();
}

void WebPageViewController::goBackOrClose() {
    // A page that keeps asking must not keep the user in it.
    if (!sheets_->busy() && webkit_web_view_can_go_back(web_.get()))
        webkit_web_view_go_back(web_.get());
    else
        close();
}

void WebPageViewController::stop() {
    webkit_web_view_stop_loading(web_.get());
}

void WebPageViewController::escape() {
    // Escape in one of the page's fields is the field's: it never closes
    // the page from there.
    if (inField())
        return;
    // One layer at a time: a load under way, then the find bar, then the page.
    if (webkit_web_view_is_loading(web_.get()))
        stop();
    else if (findBar_->isOpen())
        findBar_->close();
    else
        close();
}

void WebPageViewController::goBack() {
    if (webkit_web_view_can_go_back(web_.get()))
        webkit_web_view_go_back(web_.get());
}

void WebPageViewController::goForward() {
    if (webkit_web_view_can_go_forward(web_.get()))
        webkit_web_view_go_forward(web_.get());
}

void WebPageViewController::copyLink() {
    const char* uri = webkit_web_view_get_uri(web_.get());
    const std::string link = uri && *uri ? uri : startUrl_;
    gdk_clipboard_set_text(gtk_widget_get_clipboard(root_.get()), link.c_str());
    adw_toast_overlay_add_toast(toasts_, adw_toast_new("链接已复制"));
}

void WebPageViewController::showHistory() {
    g_simple_action_set_enabled(goBack_, webkit_web_view_can_go_back(web_.get()));
    g_simple_action_set_enabled(goForward_, webkit_web_view_can_go_forward(web_.get()));
    // A focused back or forward button that goes grey drops the focus, and
    // with none the page's keys reach nobody: the page takes it instead.
    auto* root = gtk_widget_get_root(root_.get());
    if (root && !gtk_root_get_focus(root) && gtk_widget_get_mapped(root_.get()))
        gtk_widget_grab_focus(GTK_WIDGET(web_.get()));
}

void WebPageViewController::showSecurity() {
    const char* uri = webkit_web_view_get_uri(web_.get());
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = static_cast<GTlsCertificateFlags>(0);
    PageSecurity::Facts facts;
    facts.uri = uri ? uri : "";
    facts.hasCertificate =
        webkit_web_view_get_tls_info(web_.get(), &certificate, &errors) && certificate != nullptr;
    facts.certificateErrors = errors != 0;
    facts.plainContent = plainContent_;
    chrome_->showSecurity(PageSecurity::judge(facts));
}

void WebPageViewController::openWithCookies() {
    // The load waits only for the cookies its start address is sent; the
    // others reach the web views' store once it has loaded.
    options_.shell->copyCookies(startUrl_, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->load_->load();
    });
}

void WebPageViewController::showUrl(const char* uri) {
    chrome_->showUrl(
        PageAddress::shortUrl(uri ? std::optional<std::string_view>(uri) : std::nullopt));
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

void WebPageViewController::retry() {
    hash_.reset();
    load_->retry();
}

void WebPageViewController::openInBrowser() {
    // Whether anything takes web addresses is looked up off the main loop
    // (it reads the desktop's application files); without one, the user is
    // told rather than left waiting for a browser that never comes.
    struct Lookup {
        std::weak_ptr<WebPageViewController> page;
        std::string address;
    };
    const auto address = load_->browserAddress();
    const auto scheme = takeString(g_uri_parse_scheme(address.c_str()));
    g_app_info_get_default_for_uri_scheme_async(
        scheme.empty() ? "https" : scheme.c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
            auto app = GObjectPtr<GAppInfo>::adopt(
                g_app_info_get_default_for_uri_scheme_finish(result, nullptr));
            auto self = lookup->page.lock();
            if (!self || self->closing_)
                return;
            if (app)
                self->options_.openExternally(lookup->address);
            else
                adw_toast_overlay_add_toast(self->toasts_, adw_toast_new(kNoBrowser));
        },
        new Lookup{weak_from_this(), address});
}

void WebPageViewController::onProgress(GParamSpec*) {
    chrome_->setProgress(webkit_web_view_get_estimated_load_progress(web_.get()));
}

void WebPageViewController::onLoadChanged(WebKitLoadEvent event) {
    // PageLoad, connected after, follows the load itself.
    switch (event) {
    case WEBKIT_LOAD_COMMITTED:
        plainContent_ = false;
        typed_ = false;
        if (!committed_) {
            committed_ = true;
            showGround();
        }
        zoom_->onCommitted();
        break;
    case WEBKIT_LOAD_FINISHED:
        // The rest of the cookie copy waited for this load, failed or not.
        options_.shell->pageLoaded();
        // The engine also ends failed loads this way.
        if (load_->failed())
            break;
        showUrl(webkit_web_view_get_uri(web_.get()));
        showSecurity();
        armHash();
        break;
    default:
        break;
    }
}

void WebPageViewController::onClose() {
    // After the user chose to stay, the engine gives the web process another
    // 50 ms to say so, and says "close" when it takes longer: the page stays.
    if (!leaving_ && staysHeld_ > 0)
        return;
    // The page closed its window, or let go when asked to.
    if (!leaving_ || leaveAsked_ || closing_) {
        leave();
        return;
    }
    // While a closing waits, the engine also says "close" when the web
    // process took more than 50 ms to answer, and a busy one's leave
    // question may still be on its way: it has come, if at all, once the
    // web process has had its turn.
    askTurn([attempt = leaveAttempt_](WebPageViewController& self) {
        if (self.leaving_ && !self.leaveAsked_ && self.leaveAttempt_ == attempt)
            self.leave();
    });
}

void WebPageViewController::askTurn(std::function<void(WebPageViewController&)> then) {
    // The web process runs a script only after what it was asked before, so
    // the script's answer says it has done that.
    struct Turn {
        std::weak_ptr<WebPageViewController> page;
        std::function<void(WebPageViewController&)> then;
    };
    ++turnsPending_;
    webkit_web_view_evaluate_javascript(
        web_.get(), "0", -1, kTurnWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Turn> turn(static_cast<Turn*>(data));
            GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), result, nullptr));
            if (auto self = turn->page.lock()) {
                --self->turnsPending_;
                turn->then(*self);
            }
        },
        new Turn{weak_from_this(), std::move(then)});
}

gboolean WebPageViewController::onScriptDialog(WebKitScriptDialog* dialog) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        auto question = ScriptPanel::question(dialog);
        if (closing_ || leaving_) // answered on the next turn: the engine is still emitting
            postToMain([answer = std::move(question.answer)] { answer(0); });
        else
            askDialog(std::move(question));
        return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: {
        // Asked when the user closes the page, once; the page's own
        // navigations leave without asking, as on a phone.
        if (!leaving_ || leaveAsked_ || closing_) {
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            return TRUE;
        }
        askToLeave(
            [weak = weak_from_this(), panel = std::make_shared<ScriptPanel>(dialog)](bool leave) {
                panel->answer(leave);
                auto self = weak.lock();
                if (!self)
                    return;
                if (leave) {
                    self->leave();
                    return;
                }
                self->stay();
                ++self->staysHeld_;
                self->askTurn([](WebPageViewController& page) { --page.staysHeld_; });
            });
        return TRUE;
    }
    default:
        return TRUE;
    }
}

void WebPageViewController::askDialog(PageSheets::Question question) {
    // The engine does not say which frame asked: the site is the page's.
    const char* uri = webkit_web_view_get_uri(web_.get());
    const GUriPtr parsed(uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr);
    const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
    const std::string site = host ? host : (uri ? uri : "");
    const auto now = [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    };
    // The pause before the next dialog counts from the user's answer.
    question.answer = [weak = weak_from_this(), answer = std::move(question.answer),
                       now](size_t choice) {
        if (auto self = weak.lock())
            self->dialogs_.answered(now());
        answer(choice);
    };
    switch (dialogs_.next(site, now())) {
    case DialogRun::Step::Refuse:
        // Answered on the next turn: the engine is still emitting.
        postToMain(
            [answer = std::move(question.answer), choice = question.dismissal] { answer(choice); });
        return;
    case DialogRun::Step::Show:
        sheets_->ask(std::move(question));
        return;
    case DialogRun::Step::Offer:
        break;
    }
    auto held = std::make_shared<PageSheets::Question>(std::move(question));
    PageSheets::Question offer;
    offer.message = DialogRun::kOffer;
    offer.labels = {DialogRun::kStop, DialogRun::kAllow};
    // Escape, Return and closing the page all stop them.
    offer.dismissal = 0;
    offer.preferred = 0;
    offer.suggested = PageSheets::kNone;
    offer.answer = [weak = weak_from_this(), held](size_t choice) {
        auto self = weak.lock();
        if (!self || choice != 1) {
            if (self)
                self->dialogs_.stop();
            held->answer(held->dismissal);
            return;
        }
        self->dialogs_.allow();
        self->sheets_->ask(std::move(*held));
    };
    sheets_->ask(std::move(offer));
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

void WebPageViewController::onForwardButton(int, double, double) {
    gtk_gesture_set_state(forwardButton_, GTK_EVENT_SEQUENCE_CLAIMED);
    goForward();
}

void WebPageViewController::onLoading(GParamSpec*) {
    chrome_->setLoading(webkit_web_view_is_loading(web_.get()));
}

void WebPageViewController::onHistoryChanged(WebKitBackForwardListItem*, gpointer) {
    showHistory();
}

void WebPageViewController::onPlainContent(WebKitInsecureContentEvent) {
    plainContent_ = true;
    if (!load_->loading() && !load_->failed())
        showSecurity();
}

gboolean WebPageViewController::onContextMenu(WebKitContextMenu* menu, WebKitHitTestResult*) {
    PageContextMenu::adapt(menu);
    return FALSE; // the engine shows it
}

void WebPageViewController::onDark(GParamSpec*) {
    showGround();
}

void WebPageViewController::showGround() {
    // Until the first page is there, the view shows its ground: the dark
    // style's while that style is on, not a white square under a dark bar.
    // A page is drawn on white, as the engine draws pages without colours.
    const bool dark = !committed_ && adw_style_manager_get_dark(adw_style_manager_get_default());
    const GdkRGBA ground = dark ? GdkRGBA{0.118f, 0.118f, 0.118f, 1} : GdkRGBA{1, 1, 1, 1};
    webkit_web_view_set_background_color(web_.get(), &ground);
}

} // namespace korvel
