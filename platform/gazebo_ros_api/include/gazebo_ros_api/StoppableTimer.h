#ifndef GAZEBO_ROS_API_STOPPABLE_TIMER_H
#define GAZEBO_ROS_API_STOPPABLE_TIMER_H

#include <ros/ros.h>

#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <boost/weak_ptr.hpp>

namespace gazebo_ros_api
{

/**
 * A ROS timer for the plugins in the simulator, whose stop() returns only
 * once no tick runs any more. roscpp's Timer::stop does not wait for a tick
 * that a spinner thread has already taken off the queue, so a plugin that
 * stops its timer in its destructor could be ticked after it is gone. The
 * timer tracks a token of its own: roscpp calls a tick only while it can
 * lock the token and holds it for the tick; stop() releases the token and
 * waits until no tick holds it.
 */
class StoppableTimer
{
public:
  StoppableTimer() = default;
  ~StoppableTimer() { stop(); }

  StoppableTimer(const StoppableTimer&) = delete;
  StoppableTimer& operator=(const StoppableTimer&) = delete;

  /// Starts ticking `callback` every `period` (ROS time) on the node's callback queue.
  void start(ros::NodeHandle& node, const ros::Duration& period, const ros::TimerCallback& callback)
  {
    stop();
    token_.reset(new char());
    ros::TimerOptions options(period, callback, nullptr);
    options.tracked_object = token_;
    timer_ = node.createTimer(options);
  }

  void stop()
  {
    timer_.stop();
    const boost::weak_ptr<void> token = token_;
    token_.reset();
    while (!token.expired())
      boost::this_thread::sleep_for(boost::chrono::microseconds(100));
    timer_ = ros::Timer();
  }

private:
  ros::Timer timer_;
  boost::shared_ptr<void> token_;
};

}  // namespace gazebo_ros_api

#endif  // GAZEBO_ROS_API_STOPPABLE_TIMER_H
