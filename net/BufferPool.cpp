#include "net/BufferPool.h"

#include <glib.h>

#include <algorithm>

#include <malloc.h>

namespace korvel {

BufferPool::BufferPool(size_t keepBytes) : keepBytes_(keepBytes) {}

BufferPool::~BufferPool() = default;

BufferPool& BufferPool::shared() {
    // Never destroyed: a timer or a late answer may still reach it at exit.
    static BufferPool* pool = [] {
        auto* made = new BufferPool();
        made->scheduling_ = true;
        return made;
    }();
    return *pool;
}

std::string BufferPool::take(size_t bytes) {
    if (bytes < kSmallest / 4)
        return {};
    // Up to eight times the room asked for: a body that grows past its
    // first guess then needs no new buffer.
    const size_t most = std::max(bytes * 8, bytes + kSmallest);
    const std::lock_guard lock(mutex_);
    // The smallest that fits; kept_ is largest first.
    for (size_t i = kept_.size(); i-- > 0;) {
        const size_t room = kept_[i].capacity();
        if (room < bytes)
            continue;
        if (room > most)
            break;
        std::string out = std::move(kept_[i]);
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
        keptBytes_ -= out.capacity();
        return out;
    }
    return {};
}

void BufferPool::give(std::string&& buffer, Clock::time_point now) {
    if (buffer.capacity() < kSmallest || buffer.capacity() > keepBytes_)
        return; // freed by the caller's string, as before
    std::string kept = std::move(buffer);
    kept.clear(); // no byte of this answer reaches the next
    bool schedule = false;
    {
        const std::lock_guard lock(mutex_);
        lastUse_ = now;
        keptBytes_ += kept.capacity();
        const auto at = std::upper_bound(
            kept_.begin(), kept_.end(), kept.capacity(),
            [](size_t room, const std::string& other) { return room > other.capacity(); });
        kept_.insert(at, std::move(kept));
        // Over the cap the smallest go first.
        while (keptBytes_ > keepBytes_) {
            keptBytes_ -= kept_.back().capacity();
            kept_.pop_back();
        }
        schedule = scheduling_ && !dropScheduled_ && !kept_.empty();
        dropScheduled_ = dropScheduled_ || schedule;
    }
    if (schedule)
        scheduleDrop();
}

bool BufferPool::dropIdle(Clock::time_point now) {
    std::vector<std::string> dropped; // freed outside the lock
    const std::lock_guard lock(mutex_);
    if (now - lastUse_ >= kQuiet) {
        dropped.swap(kept_);
        keptBytes_ = 0;
    }
    return !kept_.empty();
}

size_t BufferPool::keptBytes() const {
    const std::lock_guard lock(mutex_);
    return keptBytes_;
}

void BufferPool::scheduleDrop() {
    // On the main loop, whichever thread gave the buffer; the pool outlives
    // every timer (see shared()). Looked at again a quiet while after the
    // last use, until the buffers are gone.
    Clock::duration wait = kQuiet;
    {
        const std::lock_guard lock(mutex_);
        wait = std::max(lastUse_ + kQuiet - Clock::now(), Clock::duration(0));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1;
    g_timeout_add_full(
        G_PRIORITY_LOW, static_cast<guint>(ms),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<BufferPool*>(data);
            const size_t had = self->keptBytes();
            const bool left = self->dropIdle();
            if (had > 0 && !left)
                malloc_trim(0); // what the allocator kept of them, too
            {
                const std::lock_guard lock(self->mutex_);
                self->dropScheduled_ = !self->kept_.empty();
                if (!self->dropScheduled_)
                    return G_SOURCE_REMOVE;
            }
            self->scheduleDrop();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

} // namespace korvel
