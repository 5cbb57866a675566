#pragma once

#include "platform/SignalConnection.h"

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <vector>

namespace korvel {

// Tab past the end of a web view's document (or Shift+Tab before its start):
// the engine gives the focus to a hidden widget of its own inside the view,
// where Tab never leaves the page. This hands the focus on instead, as a
// browser goes from its page to its bar.
class FocusWrap {
  public:
    // `onward` is given the direction the user was going.
    FocusWrap(WebKitWebView* view, std::function<void(GtkDirectionType)> onward);
    ~FocusWrap();
    FocusWrap(const FocusWrap&) = delete;
    FocusWrap& operator=(const FocusWrap&) = delete;

  private:
    struct State;
    static gboolean onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                          gpointer data);
    static void onFocusMoved(GtkEventControllerFocus* focus, GParamSpec*, gpointer data);

    std::shared_ptr<State> state_;
    std::vector<SignalConnection> connections_;
};

} // namespace korvel
