#include "storage/StorageCache.h"

namespace korvel {

StorageCache::StorageCache(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

std::string StorageCache::answer(const std::function<std::string()>& compute) {
    {
        std::lock_guard lock(mutex_);
        if (!report_.empty() && now_() - at_ < kReuse)
            return report_;
    }
    auto report = compute();
    store(report);
    return report;
}

void StorageCache::store(std::string report) {
    if (report.empty() || report == "{}")
        return;
    // The time is taken once the report is done, and both fields change
    // together under the lock.
    const auto at = now_();
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
    at_ = at;
}

} // namespace korvel
