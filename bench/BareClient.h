#pragma once

#include "platform/GObjectPtr.h"
#include "platform/WorkerThread.h"

#include <libsoup/soup.h>

#include <chrono>
#include <string>

namespace korvel::bench {

// A plain SoupSession on its own thread: what a request costs without the
// relay, the bridge and the page around it.
class BareClient {
  public:
    BareClient();
    ~BareClient();
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    struct Run {
        double ms = 0;    // from the first request to the last answer
        int answered = 0; // answers with status 200
    };

    // GETs `url` `total` times, keeping `inFlight` requests going at once,
    // and waits (at most `limit`) for every answer.
    Run get(const std::string& url, int total, int inFlight,
            std::chrono::milliseconds limit = std::chrono::minutes(5));

  private:
    WorkerThread thread_{"bench-client"};
    GObjectPtr<SoupSession> session_;
};

} // namespace korvel::bench
