#include "shellkit/FocusWrap.h"

#include "platform/GObjectPtr.h"
#include "platform/Post.h"
#include "platform/Signal.h"

namespace korvel {
namespace {

constexpr unsigned kSettleMs = 150;

// The document's controls in Tab's order (positive tabindex first), as far
// as a script can tell them; run apart from the page's own scripts.
constexpr const char* kFocusEdge = R"js(
const picked = Array.from(document.querySelectorAll(
  'a[href], area[href], button, input, select, textarea, iframe, summary, ' +
  '[tabindex], [contenteditable]')).filter(e => e.tabIndex >= 0 && !e.disabled &&
  e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
const ordered = picked.filter(e => e.tabIndex > 0).sort((a, b) => a.tabIndex - b.tabIndex)
  .concat(picked.filter(e => e.tabIndex === 0));
const target = last ? ordered[ordered.length - 1] : ordered[0];
if (target)
  target.focus();
)js";
constexpr const char* kWorld = "korvel-focus";

// The context-menu keys, as a browser has them: the page's own menu for its
// focused element, opened where that element is.
constexpr const char* kContextMenu = R"js((function () {
  const target = document.activeElement || document.body;
  const box = target.getBoundingClientRect();
  target.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,
    view: window, button: 2, buttons: 2, clientX: box.left + Math.min(box.width / 2, 8),
    clientY: box.top + Math.min(box.height / 2, 8)}));
})())js";

} // namespace

struct FocusWrap::State {
    GWeakPtr<GtkWidget> view;
    GWeakPtr<GtkWidget> scope;
    std::function<void(GtkDirectionType)> onward;
    // Set by Tab or Shift+Tab, cleared by any other key but a modifier.
    bool tabbing = false;
    bool fromInside = false; // whether that key was pressed in the view
    unsigned tabs = 0;       // Tab presses so far
    unsigned settled = 0;    // the last of them acted on
    guint32 pressedAt = 0;   // the last Tab's time
    GtkDirectionType direction = GTK_DIR_TAB_FORWARD;
};

FocusWrap::FocusWrap(WebKitWebView* view, GtkWidget* scope,
                     std::function<void(GtkDirectionType)> onward)
    : state_(std::make_shared<State>()) {
    state_->view.set(GTK_WIDGET(view));
    state_->scope.set(scope);
    state_->onward = std::move(onward);
    // Ahead of the engine, which takes every key it is given, and of the
    // widgets around it, where a Tab into the view begins.
    auto* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connections_.push_back(connectCallback<&FocusWrap::onKey>(keys, "key-pressed", this));
    gtk_widget_add_controller(scope, keys);
    auto* focus = gtk_event_controller_focus_new();
    for (const char* change : {"notify::is-focus", "notify::contains-focus"})
        connections_.push_back(connectCallback<&FocusWrap::onFocusMoved>(focus, change, this));
    gtk_widget_add_controller(GTK_WIDGET(view), focus);
}

FocusWrap::~FocusWrap() {
    connections_.clear();
}

void FocusWrap::focusEdge(WebKitWebView* view, bool last) {
    gtk_widget_grab_focus(GTK_WIDGET(view));
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "last", g_variant_new_int32(last ? 1 : 0));
    webkit_web_view_call_async_javascript_function(view, kFocusEdge, -1,
                                                   g_variant_builder_end(&args), kWorld, nullptr,
                                                   nullptr, nullptr, nullptr);
}

gboolean FocusWrap::onKey(GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType state,
                          gpointer data) {
    auto* self = static_cast<FocusWrap*>(data);
    // A modifier alone (Shift let go, or pressed again) changes nothing.
    if ((keyval >= GDK_KEY_Shift_L && keyval <= GDK_KEY_Hyper_R) ||
        (keyval >= GDK_KEY_ISO_Lock && keyval <= GDK_KEY_ISO_Level5_Lock))
        return FALSE;
    auto view = self->state_->view.lock();
    auto* root = gtk_widget_get_root(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys)));
    auto* now = root ? gtk_root_get_focus(root) : nullptr;
    const bool inside =
        view && now && (now == view.get() || gtk_widget_is_ancestor(now, view.get()));
    // Given to the engine, these open the menu of its hidden text widget.
    if (inside && (keyval == GDK_KEY_Menu || (keyval == GDK_KEY_F10 && (state & GDK_SHIFT_MASK)))) {
        self->state_->tabbing = false;
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view.get()), kContextMenu, -1, kWorld,
                                            nullptr, nullptr, nullptr, nullptr);
        return TRUE;
    }
    const bool tab = keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab;
    const bool backTab = keyval == GDK_KEY_ISO_Left_Tab || (tab && (state & GDK_SHIFT_MASK));
    // The engine hands a key it did not use back to the window: the same
    // press again, after it may have moved the focus itself.
    auto* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(keys));
    const guint32 time = event ? gdk_event_get_time(event) : 0;
    if ((tab || backTab) && self->state_->tabbing && time != 0 && time == self->state_->pressedAt)
        return FALSE;
    self->state_->pressedAt = time;
    self->state_->tabbing = tab || backTab;
    self->state_->direction = backTab ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD;
    self->state_->fromInside = inside;
    if (self->state_->tabbing) {
        ++self->state_->tabs;
        // The focus may go nowhere, which no widget hears.
        settle(self->state_);
    }
    return FALSE; // the engine moves through the document first
}

void FocusWrap::onFocusMoved(GtkEventControllerFocus*, GParamSpec*, gpointer data) {
    auto* self = static_cast<FocusWrap*>(data);
    if (self->state_->tabbing)
        settle(self->state_);
}

void FocusWrap::settle(const std::shared_ptr<State>& current) {
    // A moment later, and only if it is still so: the engine may yet hand
    // the key back to the window, which then moves the focus itself. Once
    // for each press, and not after a newer one.
    postDelayed(kSettleMs, [weak = std::weak_ptr<State>(current), tab = current->tabs] {
        auto state = weak.lock();
        auto view = state ? state->view.lock() : GObjectPtr<GtkWidget>();
        if (!view || state->tabs != tab || state->settled == tab)
            return;
        auto* root = gtk_widget_get_root(view.get());
        auto* now = root ? gtk_root_get_focus(root) : nullptr;
        const bool last = state->direction == GTK_DIR_TAB_BACKWARD;
        // Out of the document, the engine hands the focus to a text widget
        // of its own inside the view, which nobody can see or leave with
        // Tab, or to nothing at all.
        const bool lost = !now || (now != view.get() && gtk_widget_is_ancestor(now, view.get()));
        // Or the engine, giving the key back, moves it on twice.
        auto scope = state->scope.lock();
        const bool around = now && scope && !gtk_widget_is_ancestor(now, view.get()) &&
                            now != view.get() && gtk_widget_is_ancestor(now, scope.get());
        if (state->fromInside && (lost || around)) {
            state->settled = tab;
            state->onward(state->direction);
        } else if (!state->fromInside && (lost || now == view.get())) {
            state->settled = tab;
            focusEdge(WEBKIT_WEB_VIEW(view.get()), last);
        }
    });
}

} // namespace korvel
