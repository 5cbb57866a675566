#pragma once

#include <functional>

namespace korvel {

// A stream of work for the main thread, such as relay answers arriving from
// the network thread. Tasks run once each, in the order posted, at the
// default priority; but a turn of the main loop runs only a few milliseconds
// of them, and the rest wait until the window has drawn and taken its input,
// so a burst of large answers cannot freeze it.
class MainQueue {
  public:
    // From any thread.
    static void post(std::function<void()> task);
};

} // namespace korvel
