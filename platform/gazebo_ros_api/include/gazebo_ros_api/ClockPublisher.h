#ifndef GAZEBO_ROS_API_CLOCK_PUBLISHER_H
#define GAZEBO_ROS_API_CLOCK_PUBLISHER_H

#include <gazebo/common/Events.hh>
#include <gazebo/common/Time.hh>
#include <gazebo/common/UpdateInfo.hh>
#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include "gazebo_ros_api/QueuedPublisher.h"

namespace gazebo_ros_api
{

/**
 * Publishes the simulation time on /clock at the start of every step, or
 * at most `frequency` times per simulated second when that is positive.
 * The physics thread only hands the time to a publishing thread of its own
 * (QueuedPublisher), so that the step itself never enters roscpp.
 *
 * On simulated time (/use_sim_time) the step then waits until this
 * process's own ROS time, which follows /clock as it comes back through
 * ROS, has reached the time just published, before the step's other
 * callbacks run: within a step, ros::Time::now() in the simulator is the
 * time of that step, as the plugins' players and timers expect (a player
 * that reads the previous step's time overshoots its points). A wait
 * longer than `kMaxClockWait` of wall time is given up with a WARN.
 */
class ClockPublisher
{
public:
  ClockPublisher(ros::NodeHandle& node, double frequency);

  ClockPublisher(const ClockPublisher&) = delete;
  ClockPublisher& operator=(const ClockPublisher&) = delete;

  static constexpr double kMaxClockWait = 1.0;
  /// Times handed over and not yet published; on simulated time the wait keeps it to one.
  static constexpr size_t kQueuedTimes = 64;

private:
  void onWorldUpdate(const gazebo::common::UpdateInfo& info);
  void waitForRosTime(const ros::Time& time) const;

  QueuedPublisher<rosgraph_msgs::Clock> publisher_;
  gazebo::common::Time period_;
  gazebo::common::Time lastPublished_;
  bool published_ = false;
  gazebo::event::ConnectionPtr updateConnection_;
};

}  // namespace gazebo_ros_api

#endif  // GAZEBO_ROS_API_CLOCK_PUBLISHER_H
