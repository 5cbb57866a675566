#pragma once

#include "platform/SignalConnection.h"

#include <webkit/webkit.h>

namespace korvel {

class WebCookieCache;

// Connects the web cookie cache to the web views' cookie manager: fetches
// list all its cookies, and a change of the store refreshes the snapshot.
class WebCookieStore {
  public:
    // The manager is held weakly; the returned connection ends the refreshes
    // on change.
    [[nodiscard]] static SignalConnection connect(WebCookieCache& cache,
                                                  WebKitCookieManager* manager);
};

} // namespace korvel
