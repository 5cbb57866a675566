#pragma once

#include "platform/SignalConnection.h"

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <vector>

namespace korvel {

// Tab past the end of a web view's document (or Shift+Tab before its start):
// the engine gives the focus to a hidden widget of its own inside the view,
// or to nothing, where Tab never leaves the page. This hands the focus on
// instead, as a browser goes from its page to its bar; and Tab into the view
// from outside goes on to the document's first control (Shift+Tab: its
// last), not to the document itself.
class FocusWrap {
  public:
    // `scope` holds the view and whatever Tab reaches around it; `onward`
    // is given the direction the user was going out of the document, and
    // puts the focus where that goes, whatever has the focus then.
    FocusWrap(WebKitWebView* view, GtkWidget* scope, std::function<void(GtkDirectionType)> onward);
    ~FocusWrap();
    FocusWrap(const FocusWrap&) = delete;
    FocusWrap& operator=(const FocusWrap&) = delete;

    // Gives the view the keys and its document's first control (the last
    // one when `last`), in the order Tab takes them.
    static void focusEdge(WebKitWebView* view, bool last);

  private:
    struct State;
    static gboolean onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                          gpointer data);
    static void onFocusMoved(GtkEventControllerFocus* focus, GParamSpec*, gpointer data);
    static void settle(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::vector<SignalConnection> connections_;
};

} // namespace korvel
