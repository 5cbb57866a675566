/*
 * Turns zoom commands and Ctrl+wheel into level changes on one web view. A user's change goes
 * through set(), which stores the level under the current site before applying it; onCommitted()
 * goes the other way, reading the stored level back. Both end by reporting the level through the
 * callback.
 */
#include "webpage/PageZoom.h"

#include "platform/Signal.h"
#include "webpage/ZoomSteps.h"

namespace korvel {

PageZoom::PageZoom(WebKitWebView* view, std::function<void(double)> shown)
    : view_(GObjectPtr<WebKitWebView>::ref(view)), shown_(std::move(shown)) {
    // Ahead of the page, and only with Ctrl held: the wheel alone scrolls.
    wheel_ = gtk_event_controller_scroll_new(static_cast<GtkEventControllerScrollFlags>(
        GTK_EVENT_CONTROLLER_SCROLL_VERTICAL | GTK_EVENT_CONTROLLER_SCROLL_DISCRETE));
    gtk_event_controller_set_propagation_phase(wheel_, GTK_PHASE_CAPTURE);
    // The view owns the controller from here; wheel_ is only borrowed, and view_ keeps it alive.
    gtk_widget_add_controller(GTK_WIDGET(view), wheel_);
    connections_.push_back(connectSignal<&PageZoom::onScroll>(wheel_, "scroll", this));
}

PageZoom::~PageZoom() {
    // The scroll handler holds a plain pointer to this object, and the view may outlive it.
    connections_.clear();
}

void PageZoom::addActions(GActionMap* page) {
    actions_.push_back(std::make_unique<PageAction>(page, "zoom-in", [this] { zoomIn(); }));
    actions_.push_back(std::make_unique<PageAction>(page, "zoom-out", [this] { zoomOut(); }));
    actions_.push_back(std::make_unique<PageAction>(page, "zoom-reset", [this] { reset(); }));
}

void PageZoom::zoomIn() {
    set(ZoomSteps::larger(webkit_web_view_get_zoom_level(view_.get())));
}

void PageZoom::zoomOut() {
    set(ZoomSteps::smaller(webkit_web_view_get_zoom_level(view_.get())));
}

void PageZoom::reset() {
    set(ZoomSteps::kDefault);
}

// Applies without remembering, since the user chose nothing here.
void PageZoom::onCommitted() {
    const char* uri = webkit_web_view_get_uri(view_.get());
    const double level = ZoomSteps::shared().levelFor(ZoomSteps::site(uri ? uri : ""));
    webkit_web_view_set_zoom_level(view_.get(), level);
    shown_(level);
}

void PageZoom::set(double level) {
    const char* uri = webkit_web_view_get_uri(view_.get());
    ZoomSteps::shared().remember(ZoomSteps::site(uri ? uri : ""), level);
    webkit_web_view_set_zoom_level(view_.get(), level);
    shown_(level);
}

gboolean PageZoom::onScroll(double, double dy) {
    const auto state = gtk_event_controller_get_current_event_state(wheel_);
    // A purely sideways scroll has dy 0 and must not count as zooming out.
    if (!(state & GDK_CONTROL_MASK) || dy == 0)
        return FALSE;
    // Only the sign counts: dy of -1 or -3 is one step in.
    if (dy < 0)
        zoomIn();
    else
        zoomOut();
    // Handled, so the page doesn't scroll as well.
    return TRUE;
}

} // namespace korvel
