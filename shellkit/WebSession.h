#pragma once

#include <webkit/webkit.h>

#include <string>

namespace korvel {

// The web views' one persistent network session: cookies and website data
// under the data directory, caches under <cache>/WebKit.
class WebSession {
  public:
    static WebKitNetworkSession* shared();
    // The file where the session's cookie store keeps its cookies.
    static std::string cookieFile();
};

} // namespace korvel
