#include "gazebo_ros_api/ClockPublisher.h"

#include <chrono>
#include <thread>

namespace gazebo_ros_api
{

ClockPublisher::ClockPublisher(ros::NodeHandle& node, double frequency)
  : publisher_(node.advertise<rosgraph_msgs::Clock>("/clock", 10), kQueuedTimes)
  , period_(frequency > 0.0 ? 1.0 / frequency : 0.0)
{
  updateConnection_ = gazebo::event::Events::ConnectWorldUpdateBegin(
      [this](const gazebo::common::UpdateInfo& info) { onWorldUpdate(info); });
}

void ClockPublisher::onWorldUpdate(const gazebo::common::UpdateInfo& info)
{
  if (published_ && info.simTime - lastPublished_ < period_)
    return;
  rosgraph_msgs::Clock* clock = publisher_.next();
  if (!clock)
  {
    ROS_WARN_THROTTLE(10.0, "/clock is not published fast enough; the time %.3f is left out", info.simTime.Double());
    return;
  }
  const ros::Time time(info.simTime.sec, info.simTime.nsec);
  clock->clock = time;
  publisher_.commit();  // the slot is the publishing thread's from here on
  lastPublished_ = info.simTime;
  published_ = true;
  if (ros::Time::isSimTime())
    waitForRosTime(time);
}

void ClockPublisher::waitForRosTime(const ros::Time& time) const
{
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::duration limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kMaxClockWait));
  // Mostly a matter of microseconds: yield at first, then sleep in short slices.
  const Clock::duration spin = std::chrono::microseconds(200);
  while (ros::Time::now() < time && ros::ok())
  {
    const Clock::duration waited = Clock::now() - start;
    if (waited >= limit)
    {
      ROS_WARN("ROS time %.3f has not reached the published /clock %.3f within %.1f s; the step goes on",
               ros::Time::now().toSec(), time.toSec(), kMaxClockWait);
      return;
    }
    if (waited < spin)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace gazebo_ros_api
