#pragma once

#include "platform/GObjectPtr.h"

#include <functional>
#include <thread>

namespace korvel {

// A thread that runs its own GLib main context, for work (such as a
// SoupSession) that must live on one thread away from the UI.
class WorkerThread {
  public:
    explicit WorkerThread(const char* name);
    ~WorkerThread(); // quits the loop and joins; tasks not yet run are dropped

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    GMainContext* context() const { return context_.get(); }
    void post(std::function<void()> task);

  private:
    GMainContextPtr context_;
    GMainLoopPtr loop_;
    std::thread thread_;
};

} // namespace korvel
