#include "storage/StorageCache.h"

#include "platform/Background.h"
#include "platform/Post.h"

#include <mutex>
#include <utility>
#include <vector>

namespace korvel {

// What the walks in the background share with the cache. They hold it
// weakly and touch it only on the main thread, so the callers' replies are
// called and released there, and a walk that outlives the cache keeps
// nothing of it alive.
struct StorageCache::State {
    explicit State(std::function<Clock::time_point()> clock) : now(std::move(clock)) {}

    // Keeps `made`, made just now, unless it is "{}".
    void keep(std::string made) {
        if (made.empty() || made == "{}")
            return;
        // The time is taken once the report is done, and both fields change
        // together under the lock.
        const auto madeAt = now();
        std::lock_guard lock(mutex);
        report = std::move(made);
        at = madeAt;
    }

    // On the main thread, when a walk is done.
    void finish(std::string made) {
        std::vector<Reply> replies;
        {
            std::lock_guard lock(mutex);
            walking = false;
            replies.swap(waiting);
        }
        keep(made);
        // Without the lock: a reply may ask again.
        for (auto& reply : replies)
            reply(made);
    }

    const std::function<Clock::time_point()> now;
    std::mutex mutex;
    std::string report;        // empty until the first report
    Clock::time_point at = {}; // when report was kept
    bool walking = false;      // a walk runs in the background
    std::vector<Reply> waiting;
};

StorageCache::StorageCache(std::function<Clock::time_point()> now)
    : state_(std::make_shared<State>(std::move(now))) {}

void StorageCache::walkInBackground(const std::shared_ptr<State>& state, Compute compute) {
    runInBackground([weak = std::weak_ptr(state), compute = std::move(compute)] {
        auto made = compute();
        postToMain([weak, made = std::move(made)]() mutable {
            if (auto kept = weak.lock())
                kept->finish(std::move(made));
        });
    });
}

void StorageCache::request(Compute compute, Reply reply) {
    const auto now = state_->now();
    std::unique_lock lock(state_->mutex);
    if (state_->report.empty()) {
        if (reply)
            state_->waiting.push_back(std::move(reply));
        const bool start = !std::exchange(state_->walking, true);
        lock.unlock();
        if (start)
            walkInBackground(state_, std::move(compute));
        return;
    }
    auto report = state_->report;
    const bool start = now - state_->at >= kReuse && !std::exchange(state_->walking, true);
    lock.unlock();
    if (start)
        walkInBackground(state_, std::move(compute));
    // Last: the reply may let go of this cache.
    if (reply)
        reply(std::move(report));
}

std::string StorageCache::answer(const std::function<std::string()>& compute) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->report.empty() && state_->now() - state_->at < kReuse)
            return state_->report;
    }
    auto report = compute();
    store(report);
    return report;
}

void StorageCache::store(std::string report) {
    state_->keep(std::move(report));
}

} // namespace korvel
