#pragma once

#include <glib.h>

#include <functional>

namespace korvel {

// Runs `task` once on a later turn of `context` (the default main context
// when null), at the default priority. The task is owned by the source and
// freed with it, so nothing leaks when the context is torn down before the
// task runs.
void postTo(GMainContext* context, std::function<void()> task);

// Shorthand for the main thread's context.
inline void postToMain(std::function<void()> task) {
    postTo(nullptr, std::move(task));
}

// Runs `task` once after `ms` milliseconds on the default main context.
void postDelayed(unsigned ms, std::function<void()> task);

} // namespace korvel
