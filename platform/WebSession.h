#pragma once

#include <webkit/webkit.h>

namespace korvel {

// The web views' one persistent network session: cookies and website data
// under the data directory, caches under <cache>/WebKit.
class WebSession {
  public:
    static WebKitNetworkSession* shared();
};

} // namespace korvel
