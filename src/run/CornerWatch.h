#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// A small thread that makes one look every `interval` for as long as the watch lives: a
// run keeps one to see the pointer thrown into the fail-safe corner while its own thread
// is busy elsewhere (a search, a pause, a long wheel). The look runs on the watch's thread;
// an exception it throws counts as nothing seen. Destroying the watch wakes the thread at
// once and joins it, so nothing of it is left running.
namespace run {

class CornerWatch
{
public:
    CornerWatch(std::function<void()> look, std::chrono::milliseconds interval);
    ~CornerWatch();
    CornerWatch(const CornerWatch &) = delete;
    CornerWatch &operator=(const CornerWatch &) = delete;

    // How often a run's watch looks: a pointer put in the corner is seen within about this.
    static constexpr std::chrono::milliseconds run_interval{50};

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;
};

} // namespace run
