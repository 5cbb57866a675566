#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace korvel {

// The last storage report and when it was made, shared by the background
// warm-up and the page's calls: a report is reused for a minute, and "{}"
// (a report that could not be written) is never kept.
class StorageCache {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kReuse{60};

    // `now` tells the time; tests pass their own.
    explicit StorageCache(std::function<Clock::time_point()> now = Clock::now);

    // The kept report while it is fresh; otherwise `compute()`, kept when it
    // is not "{}". The computation runs without holding the lock.
    std::string answer(const std::function<std::string()>& compute);

    // Keeps `report`, made just now, unless it is "{}".
    void store(std::string report);

  private:
    std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    std::string report_;        // empty until the first report
    Clock::time_point at_ = {}; // when report_ was kept
};

} // namespace korvel
