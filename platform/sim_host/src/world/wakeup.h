#ifndef SIM_HOST_WORLD_WAKEUP_H
#define SIM_HOST_WORLD_WAKEUP_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sim_host
{
namespace detail
{

/**
 * Ends a wait before its deadline: the paced physics thread sleeps between
 * steps on one, and a new update rate or a stop wakes it so that it does
 * not sleep out a period it no longer keeps.
 */
class Wakeup
{
public:
  /// True when woken before the deadline; a wake since the last wait ends this one at once.
  bool waitUntil(const std::chrono::steady_clock::time_point& deadline)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool woken = changed_.wait_until(lock, deadline, [this] { return woken_; });
    woken_ = false;
    return woken;
  }

  void wake()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      woken_ = true;
    }
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
};

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_WORLD_WAKEUP_H
