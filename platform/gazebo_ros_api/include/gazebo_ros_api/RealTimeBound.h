#ifndef GAZEBO_ROS_API_REAL_TIME_BOUND_H
#define GAZEBO_ROS_API_REAL_TIME_BOUND_H

#include <chrono>

namespace gazebo_ros_api
{

/**
 * Keeps simulated time from running more than `factor` times as fast as
 * wall time, step by step, so that it advances evenly. Runs paced at or
 * below that factor are never held. A pause, or a step that took long,
 * starts a new count: no credit is saved up for a burst.
 */
class RealTimeBound
{
public:
  explicit RealTimeBound(double factor) : factor_(factor) {}

  /// After a step that started at `simSeconds`: waits until wall time allows the next.
  void hold(double simSeconds);

private:
  using Clock = std::chrono::steady_clock;

  double factor_;
  bool started_ = false;
  double simStart_ = 0.0;
  Clock::time_point wallStart_;
};

}  // namespace gazebo_ros_api

#endif  // GAZEBO_ROS_API_REAL_TIME_BOUND_H
