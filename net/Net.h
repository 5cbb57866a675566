#pragma once

#include "net/NetResult.h"

#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace korvel {

struct NetConfig {
    std::string baseUrl;                               // relative paths are appended to it
    std::chrono::milliseconds ioTimeout{60'000};       // idle limit of one transfer
    std::chrono::milliseconds transferTimeout{90'000}; // limit of the whole transfer
    SoupCookieJar* cookieJar = nullptr;                // the native cookie store (borrowed, ref'd)
};

// The request relay: one SoupSession on its own network thread.
class Net {
  public:
    using Done = std::function<void(NetResult)>;

    explicit Net(NetConfig config);
    ~Net();
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;

    // Never blocks. `done` runs at most once: synchronously when the URL is
    // rejected, otherwise on the network thread when the transfer ends, and
    // never when the transfer was cancelled.
    void send(const std::string& method, const std::string& path, const std::string& body,
              const std::string& referer, const std::string& headersJson, Done done);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korvel
