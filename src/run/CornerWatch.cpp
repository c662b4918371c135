#include "run/CornerWatch.h"

namespace run {

CornerWatch::CornerWatch(std::function<void()> look, std::chrono::milliseconds interval)
    : thread_([this, look = std::move(look), interval](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          while (!stop.stop_requested()) {
              lock.unlock();
              try {
                  look();
              } catch (...) {
                  // A display that cannot be asked now: the next look tries again.
              }
              lock.lock();
              wake_.wait_for(lock, stop, interval, [] { return false; });
          }
      })
{
}

CornerWatch::~CornerWatch()
{
    thread_.request_stop();
    thread_.join();
}

} // namespace run
