#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace korvel {

// The last storage report and when it was made, shared by the background
// warm-up and the page's calls. After the first report the page is answered
// at once with the last one, made at most one walk ago: a report over a
// minute old is answered and walked again in the background. "{}" (a report
// that could not be written) is never kept. Once the disk has changed under
// it (a clear of the web cache has finished), the next report is a new one.
class StorageCache {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kReuse{60};
    // Makes a report; runs on a worker thread, so it holds only copies.
    using Compute = std::function<std::string()>;
    using Reply = std::function<void(std::string report)>;

    // `now` tells the time, from any thread; tests pass their own.
    explicit StorageCache(std::function<Clock::time_point()> now = Clock::now);

    // On the main thread. With a kept report, `reply(report)` before this
    // returns, and a walk with `compute` in the background when the report
    // is a minute old and no walk runs yet. Without one, `reply` on the main
    // thread once a walk is done: one walk, started now or already running,
    // answers every caller that waits for it. Once this cache is gone, a
    // walk under way answers nobody. An empty `reply` only starts the walk.
    void request(Compute compute, Reply reply);

    // The kept report while it is fresh; otherwise `compute()` on the
    // calling thread, kept when it is not "{}". The computation runs without
    // holding the lock.
    std::string answer(const std::function<std::string()>& compute);

    // Keeps `report`, made just now, unless it is "{}"; from any thread.
    void store(std::string report);

    // On the main thread, once the disk has changed: the kept report goes,
    // and a walk already under way answers nobody with what it saw before;
    // its callers wait for a walk started after this.
    void forget();

  private:
    struct State;
    static void walkInBackground(const std::shared_ptr<State>& state, Compute compute);

    std::shared_ptr<State> state_;
};

} // namespace korvel
