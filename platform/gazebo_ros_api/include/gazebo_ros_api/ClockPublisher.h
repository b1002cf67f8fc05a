#ifndef GAZEBO_ROS_API_CLOCK_PUBLISHER_H
#define GAZEBO_ROS_API_CLOCK_PUBLISHER_H

#include <gazebo/common/Events.hh>
#include <gazebo/common/Time.hh>
#include <gazebo/common/UpdateInfo.hh>
#include <ros/ros.h>

namespace gazebo_ros_api
{

/**
 * Publishes the simulation time on /clock from the physics thread, at the
 * start of every step, or at most `frequency` times per simulated second
 * when that is positive.
 *
 * On simulated time (/use_sim_time) the step then waits until this
 * process's own ROS time, which follows /clock as it comes back through
 * ROS, has reached the time just published: ros::Time::now() in the
 * simulator is the time of the step in progress, and the timers and sleeps
 * of its plugins keep pace with the physics. A wait longer than
 * `kMaxClockWait` of wall time is given up with a WARN.
 */
class ClockPublisher
{
public:
  ClockPublisher(ros::NodeHandle& node, double frequency);

  ClockPublisher(const ClockPublisher&) = delete;
  ClockPublisher& operator=(const ClockPublisher&) = delete;

  static constexpr double kMaxClockWait = 1.0;

private:
  void onWorldUpdate(const gazebo::common::UpdateInfo& info);
  void waitForRosTime(const ros::Time& time) const;

  ros::Publisher publisher_;
  gazebo::common::Time period_;
  gazebo::common::Time lastPublished_;
  bool published_ = false;
  gazebo::event::ConnectionPtr updateConnection_;
};

}  // namespace gazebo_ros_api

#endif  // GAZEBO_ROS_API_CLOCK_PUBLISHER_H
