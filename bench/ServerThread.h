#pragma once

#include "TestSupport.h"
#include "platform/WorkerThread.h"

#include <ctime>
#include <memory>
#include <string>

namespace korvel::bench {

// A loopback LocalServer that runs on a thread of its own, so that serving
// does not compete with the main loop being measured. Handlers run on that
// thread.
class ServerThread {
  public:
    explicit ServerThread(test::LocalServer::Handler handler);
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    std::string url(const std::string& path) const { return base_ + path; }
    GMainContext* context() const { return thread_.context(); }
    // The serving thread's own processor time so far, in milliseconds: what
    // the bench's server adds to this process's figures.
    double cpuMs() const;

  private:
    WorkerThread thread_{"bench-server"};
    std::unique_ptr<test::LocalServer> server_;
    std::string base_;
    clockid_t clock_ = CLOCK_THREAD_CPUTIME_ID;
};

} // namespace korvel::bench
