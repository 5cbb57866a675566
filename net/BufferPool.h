#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace korvel {

// Large text buffers of answers already delivered, kept for the next large
// answer: a fresh buffer of many MiB costs the kernel a fault for every
// page written and an unmap when it is freed, which an answer of tens of
// MiB feels. What is kept is capped and given back after a quiet while, so
// that the shell at rest holds what it held before. Any thread may use it.
class BufferPool {
  public:
    using Clock = std::chrono::steady_clock;

    // Buffers smaller than this are left to the allocator, which keeps them
    // cheaply itself.
    static constexpr size_t kSmallest = 1u << 20;
    static constexpr size_t kKeepBytes = 64u << 20;
    static constexpr Clock::duration kQuiet = std::chrono::seconds(10);

    explicit BufferPool(size_t keepBytes = kKeepBytes);
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // The one the relay and the bridge share. Its buffers are given back on
    // the main loop after a quiet while.
    static BufferPool& shared();

    // An empty buffer with room for at least `bytes`, if one is kept whose
    // room is not far past that (what the answer holds counts against the
    // relay's limits); else an empty string without room.
    std::string take(size_t bytes);
    // Keeps `buffer`'s memory for later (its text is dropped now), as far
    // as the cap allows: the largest buffers are kept.
    void give(std::string&& buffer, Clock::time_point now = Clock::now());
    // Gives back every buffer when none was given since `now` less kQuiet;
    // whether any is still kept.
    bool dropIdle(Clock::time_point now = Clock::now());
    // The room of the buffers kept now.
    size_t keptBytes() const;

  private:
    void scheduleDrop();

    const size_t keepBytes_;
    mutable std::mutex mutex_;
    std::vector<std::string> kept_; // largest first
    size_t keptBytes_ = 0;
    Clock::time_point lastUse_{};
    bool dropScheduled_ = false;
    bool scheduling_ = false; // the shared pool arms a main-loop timer
};

} // namespace korvel
