#include "gazebo_ros_api/ClockPublisher.h"

#include <rosgraph_msgs/Clock.h>

namespace gazebo_ros_api
{

ClockPublisher::ClockPublisher(ros::NodeHandle& node, double frequency)
  : publisher_(node.advertise<rosgraph_msgs::Clock>("/clock", 10))
  , period_(frequency > 0.0 ? 1.0 / frequency : 0.0)
{
  updateConnection_ = gazebo::event::Events::ConnectWorldUpdateBegin(
      [this](const gazebo::common::UpdateInfo& info) { onWorldUpdate(info); });
}

void ClockPublisher::onWorldUpdate(const gazebo::common::UpdateInfo& info)
{
  if (published_ && info.simTime - lastPublished_ < period_)
    return;
  rosgraph_msgs::Clock clock;
  clock.clock = ros::Time(info.simTime.sec, info.simTime.nsec);
  publisher_.publish(clock);
  lastPublished_ = info.simTime;
  published_ = true;
}

}  // namespace gazebo_ros_api
