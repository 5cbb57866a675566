#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace korvel {

// Reports that a press on a widget began, ahead of the widget's own
// handling: a gesture in the capture phase that never claims the sequence,
// so the widget sees every press as if the probe were not there.
class TouchProbe {
  public:
    // The widget owns the probe; `onDown` runs on every press.
    static void attach(GtkWidget* widget, std::function<void()> onDown);

    TouchProbe(GtkGesture* gesture, std::function<void()> onDown);
    void onPressed(int presses, double x, double y);

  private:
    GtkGesture* gesture_; // owns this probe
    std::function<void()> onDown_;
};

} // namespace korvel
