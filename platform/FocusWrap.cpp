#include "platform/FocusWrap.h"

#include "platform/GObjectPtr.h"
#include "platform/Post.h"

namespace korvel {
namespace {

constexpr unsigned kSettleMs = 150;

} // namespace

struct FocusWrap::State {
    GWeakPtr<GtkWidget> view;
    std::function<void(GtkDirectionType)> onward;
    // Set by Tab or Shift+Tab, cleared by any other key.
    bool tabbing = false;
    GtkDirectionType direction = GTK_DIR_TAB_FORWARD;
};

FocusWrap::FocusWrap(WebKitWebView* view, std::function<void(GtkDirectionType)> onward)
    : state_(std::make_shared<State>()) {
    state_->view.set(GTK_WIDGET(view));
    state_->onward = std::move(onward);
    // Ahead of the engine, which takes every key it is given.
    auto* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connections_.emplace_back(keys, g_signal_connect(keys, "key-pressed", G_CALLBACK(onKey), this));
    gtk_widget_add_controller(GTK_WIDGET(view), keys);
    auto* focus = gtk_event_controller_focus_new();
    connections_.emplace_back(
        focus, g_signal_connect(focus, "notify::is-focus", G_CALLBACK(onFocusMoved), this));
    gtk_widget_add_controller(GTK_WIDGET(view), focus);
}

FocusWrap::~FocusWrap() {
    connections_.clear();
}

gboolean FocusWrap::onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                          gpointer data) {
    auto* self = static_cast<FocusWrap*>(data);
    const bool tab = keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab;
    const bool backTab = keyval == GDK_KEY_ISO_Left_Tab || (tab && (state & GDK_SHIFT_MASK));
    self->state_->tabbing = tab || backTab;
    self->state_->direction = backTab ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD;
    return FALSE; // the engine moves through the document first
}

void FocusWrap::onFocusMoved(GtkEventControllerFocus* focus, GParamSpec*, gpointer data) {
    auto* self = static_cast<FocusWrap*>(data);
    // Out of the document, the engine hands the focus to a text widget of
    // its own inside the view, which nobody can see or leave with Tab.
    if (!self->state_->tabbing || gtk_event_controller_focus_is_focus(focus) ||
        !gtk_event_controller_focus_contains_focus(focus))
        return;
    self->state_->tabbing = false;
    // A moment later, and only if it is still there: the engine may yet
    // hand the key back to the window, which then moves the focus itself.
    postDelayed(kSettleMs, [weak = std::weak_ptr<State>(self->state_)] {
        auto state = weak.lock();
        auto view = state ? state->view.lock() : GObjectPtr<GtkWidget>();
        if (!view)
            return;
        auto* root = gtk_widget_get_root(view.get());
        auto* now = root ? gtk_root_get_focus(root) : nullptr;
        if (now && now != view.get() && gtk_widget_is_ancestor(now, view.get()))
            state->onward(state->direction);
    });
}

} // namespace korvel
