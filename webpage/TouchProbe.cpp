#include "webpage/TouchProbe.h"

#include "platform/Signal.h"

namespace korvel {

void TouchProbe::attach(GtkWidget* widget, std::function<void()> onInput) {
    auto probe = std::make_shared<TouchProbe>(std::move(onInput));

    auto* press = gtk_gesture_click_new();
    probe->press_ = GTK_GESTURE(press);
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), 0); // any button, and touch
    auto* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    auto* keys = gtk_event_controller_key_new();
    connectSignalOwned<&TouchProbe::onPressed>(press, "pressed", probe);
    connectSignalOwned<&TouchProbe::onScroll>(scroll, "scroll", probe);
    connectSignalOwned<&TouchProbe::onKey>(keys, "key-pressed", probe);
    for (auto* controller : {GTK_EVENT_CONTROLLER(press), scroll, keys}) {
        gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
        gtk_event_controller_set_name(controller, "korvel-touch-probe");
        gtk_widget_add_controller(widget, controller); // takes the controller
    }
}

TouchProbe::TouchProbe(std::function<void()> onInput) : onInput_(std::move(onInput)) {}

void TouchProbe::onPressed(int, double, double) {
    if (onInput_)
        onInput_();
    // Step aside: the press goes on to the page untouched.
    gtk_gesture_set_state(press_, GTK_EVENT_SEQUENCE_DENIED);
}

gboolean TouchProbe::onScroll(double, double) {
    if (onInput_)
        onInput_();
    return FALSE; // the page scrolls as ever
}

gboolean TouchProbe::onKey(guint, guint, GdkModifierType) {
    if (onInput_)
        onInput_();
    return FALSE; // the page gets the key as ever
}

} // namespace korvel
