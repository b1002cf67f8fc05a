#ifndef SIM_HOST_STOP_FLAG_H
#define SIM_HOST_STOP_FLAG_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sim_host
{
namespace detail
{

/// The stop request of a host context, which RequestStop, signals and step limits set.
class StopFlag
{
public:
  void request()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requested_ = true;
    }
    changed_.notify_all();
  }

  bool requested() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
  }

  /// True when a stop is requested within the timeout.
  bool waitFor(std::chrono::milliseconds timeout) const
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return requested_; });
  }

  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = false;
  }

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool requested_ = false;
};

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_STOP_FLAG_H
