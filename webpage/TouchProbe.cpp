#include "webpage/TouchProbe.h"

#include "platform/Signal.h"

namespace korvel {

void TouchProbe::attach(GtkWidget* widget, std::function<void()> onDown) {
    auto* gesture = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(gesture), 0); // any button, and touch
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture), GTK_PHASE_CAPTURE);
    gtk_event_controller_set_name(GTK_EVENT_CONTROLLER(gesture), "korvel-touch-probe");
    connectSignalOwned<&TouchProbe::onPressed>(
        gesture, "pressed", std::make_shared<TouchProbe>(GTK_GESTURE(gesture), std::move(onDown)));
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(gesture)); // takes the gesture
}

TouchProbe::TouchProbe(GtkGesture* gesture, std::function<void()> onDown)
    : gesture_(gesture), onDown_(std::move(onDown)) {}

void TouchProbe::onPressed(int, double, double) {
    if (onDown_)
        onDown_();
    // Step aside: the press goes on to the page untouched.
    gtk_gesture_set_state(gesture_, GTK_EVENT_SEQUENCE_DENIED);
}

} // namespace korvel
