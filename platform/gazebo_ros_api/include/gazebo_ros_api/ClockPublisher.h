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
 */
class ClockPublisher
{
public:
  ClockPublisher(ros::NodeHandle& node, double frequency);

  ClockPublisher(const ClockPublisher&) = delete;
  ClockPublisher& operator=(const ClockPublisher&) = delete;

private:
  void onWorldUpdate(const gazebo::common::UpdateInfo& info);

  ros::Publisher publisher_;
  gazebo::common::Time period_;
  gazebo::common::Time lastPublished_;
  bool published_ = false;
  gazebo::event::ConnectionPtr updateConnection_;
};

}  // namespace gazebo_ros_api

#endif  // GAZEBO_ROS_API_CLOCK_PUBLISHER_H
