#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace korvel {

// Reports that the user did something to a widget, ahead of the widget's
// own handling: a press (any button, or a touch), a scroll by wheel or
// touchpad, or a key. Its controllers sit in the capture phase and never
// claim anything, so the widget sees every event as if the probe were not
// there.
class TouchProbe {
  public:
    // The widget owns the probe; `onInput` runs on every such event.
    static void attach(GtkWidget* widget, std::function<void()> onInput);

    explicit TouchProbe(std::function<void()> onInput);
    void onPressed(int presses, double x, double y);
    gboolean onScroll(double dx, double dy);
    gboolean onKey(guint keyval, guint keycode, GdkModifierType state);

  private:
    GtkGesture* press_ = nullptr; // owns this probe, with the other controllers
    std::function<void()> onInput_;
};

} // namespace korvel
