#include "storage/StorageCache.h"

#include "platform/Background.h"
#include "platform/Post.h"

#include <cstdint>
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

    uint64_t generationNow() {
        std::lock_guard lock(mutex);
        return generation;
    }

    // Keeps `made`, made just now, unless it is "{}" or the disk changed
    // since `madeIn` when it was begun.
    void keep(std::string made, uint64_t madeIn) {
        if (made.empty() || made == "{}")
            return;
        // The time is taken once the report is done, and both fields change
        // together under the lock.
        const auto madeAt = now();
        std::lock_guard lock(mutex);
        if (madeIn != generation)
            return;
        report = std::move(made);
        at = madeAt;
    }

    // On the main thread, when a walk begun in `madeIn` is done. False,
    // with the callers still waiting, when the disk changed meanwhile.
    bool finish(std::string made, uint64_t madeIn) {
        std::vector<Reply> replies;
        {
            std::lock_guard lock(mutex);
            if (madeIn != generation)
                return false;
            walking = false;
            replies.swap(waiting);
        }
        keep(made, madeIn);
        // Without the lock: a reply may ask again.
        for (auto& reply : replies)
            reply(made);
        return true;
    }

    const std::function<Clock::time_point()> now;
    std::mutex mutex;
    std::string report;        // empty until the first report
    Clock::time_point at = {}; // when report was kept
    bool walking = false;      // a walk runs in the background
    uint64_t generation = 0;   // how many times the disk changed under the reports
    std::vector<Reply> waiting;
};

StorageCache::StorageCache(std::function<Clock::time_point()> now)
    : state_(std::make_shared<State>(std::move(now))) {}

void StorageCache::walkInBackground(const std::shared_ptr<State>& state, Compute compute) {
    const auto madeIn = state->generationNow();
    runInBackground([weak = std::weak_ptr(state), compute = std::move(compute), madeIn] {
        auto made = compute();
        postToMain([weak, made = std::move(made), compute, madeIn]() mutable {
            auto kept = weak.lock();
            // Seen before the disk changed: walked again for those who wait.
            if (kept && !kept->finish(std::move(made), madeIn))
                walkInBackground(kept, std::move(compute));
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
    uint64_t madeIn;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->report.empty() && state_->now() - state_->at < kReuse)
            return state_->report;
        madeIn = state_->generation;
    }
    auto report = compute();
    state_->keep(report, madeIn);
    return report;
}

void StorageCache::store(std::string report) {
    state_->keep(std::move(report), state_->generationNow());
}

void StorageCache::forget() {
    std::lock_guard lock(state_->mutex);
    state_->report.clear();
    ++state_->generation;
}

} // namespace korvel
