#pragma once

#include <functional>

namespace korvel {

// Runs `task` once on GLib's shared pool of worker threads, for slow work
// (such as walking directories) that must stay off the main thread. The
// task must hold only what is safe to use, and to release, on any thread.
void runInBackground(std::function<void()> task);

} // namespace korvel
