#include "platform/MainQueue.h"

#include "platform/GObjectPtr.h"

#include <chrono>
#include <deque>
#include <mutex>

namespace korvel {
namespace {

// Main-thread time for the queue per turn of the loop: a good share of a
// 60 Hz frame, leaving the rest for drawing.
constexpr auto kBudget = std::chrono::milliseconds(6);
// What is left over waits behind drawing (GTK draws at G_PRIORITY_HIGH_IDLE
// + 20) but runs before idle work.
constexpr int kBacklogPriority = G_PRIORITY_HIGH_IDLE + 30;

struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool scheduled = false; // a drain is attached to the main context
};

// Never destroyed: a thread may still post while the process exits (what
// it posts then is never run).
Queue& queue() {
    static auto* state = new Queue;
    return *state;
}

void schedule(int priority);

gboolean drain(gpointer) {
    const auto deadline = std::chrono::steady_clock::now() + kBudget;
    do {
        std::function<void()> task;
        {
            const std::lock_guard lock(queue().mutex);
            if (queue().tasks.empty()) {
                queue().scheduled = false;
                return G_SOURCE_REMOVE;
            }
            task = std::move(queue().tasks.front());
            queue().tasks.pop_front();
        }
        task();
    } while (std::chrono::steady_clock::now() < deadline);

    const std::lock_guard lock(queue().mutex);
    if (queue().tasks.empty())
        queue().scheduled = false;
    else
        schedule(kBacklogPriority);
    return G_SOURCE_REMOVE;
}

void schedule(int priority) {
    GSourcePtr source(g_idle_source_new());
    g_source_set_priority(source.get(), priority);
    g_source_set_callback(source.get(), drain, nullptr, nullptr);
    g_source_attach(source.get(), nullptr);
}

} // namespace

void MainQueue::post(std::function<void()> task) {
    const std::lock_guard lock(queue().mutex);
    queue().tasks.push_back(std::move(task));
    if (!queue().scheduled) {
        queue().scheduled = true;
        schedule(G_PRIORITY_DEFAULT);
    }
}

} // namespace korvel
