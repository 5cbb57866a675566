#pragma once

#include "platform/SignalConnection.h"

#include <webkit/webkit.h>

namespace korvel {

// Names a web view for screen readers after the document it shows, as a
// browser's tab is: without a name GTK reads out the widget's type.
class WebViewLabel {
  public:
    static constexpr const char* kUntitled = "网页";

    // Sets the name now and whenever the title changes, while the returned
    // connection lives; hides the engine's own unseen text widget from
    // screen readers.
    static SignalConnection follow(WebKitWebView* view);
};

} // namespace korvel
