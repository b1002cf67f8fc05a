#include "gazebo_ros_api/ClockPublisher.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/make_shared.hpp>

namespace gazebo_ros_api
{

ClockPublisher::ClockPublisher(ros::NodeHandle& node, double frequency)
  : publisher_(node.advertise<rosgraph_msgs::Clock>("/clock", 10))
  , period_(frequency > 0.0 ? 1.0 / frequency : 0.0)
{
  for (size_t i = 0; i < kMessages; ++i)
    messages_.push_back(boost::make_shared<rosgraph_msgs::Clock>());
  updateConnection_ = gazebo::event::Events::ConnectWorldUpdateBegin(
      [this](const gazebo::common::UpdateInfo& info) { onWorldUpdate(info); });
  updateEndConnection_ = gazebo::event::Events::ConnectWorldUpdateEnd([this] { onWorldUpdateEnd(); });
}

void ClockPublisher::onWorldUpdate(const gazebo::common::UpdateInfo& info)
{
  stepTime_ = info.simTime;
  if (published_ && info.simTime - lastPublished_ < period_)
    return;
  const bool simTime = ros::Time::isSimTime();
  if (simTime)
    waitForLastMessage();
  const ros::Time time(info.simTime.sec, info.simTime.nsec);
  if (simTime)
    ros::Time::setNow(time);
  const rosgraph_msgs::ClockPtr& message = freeMessage();
  message->clock = time;
  publisher_.publish(message);
  last_ = message;
  lastPublished_ = info.simTime;
  published_ = true;
}

void ClockPublisher::onWorldUpdateEnd()
{
  if (ros::Time::isSimTime())
    bound_.hold(stepTime_.Double());
}

const rosgraph_msgs::ClockPtr& ClockPublisher::freeMessage()
{
  for (const rosgraph_msgs::ClockPtr& message : messages_)
    if (message.use_count() == 1 && message != last_)
      return message;
  // Subscribers in this process that fall behind hold them all; only then is one allocated here.
  messages_.push_back(boost::make_shared<rosgraph_msgs::Clock>());
  return messages_.back();
}

void ClockPublisher::waitForLastMessage()
{
  if (!last_)
    return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::duration limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kMaxClockWait));
  // Held by us (last_) and in messages_: two references when nothing else holds it.
  while (last_.use_count() > 2 && ros::ok())
  {
    const Clock::time_point now = Clock::now();
    if (now - start >= limit)
    {
      // Once per step otherwise, while the subscription does not let go.
      if (now >= nextWarning_)
      {
        ROS_WARN("The /clock message of %.3f is still held in this process after %.1f s; the step goes on",
                 last_->clock.toSec(), kMaxClockWait);
        nextWarning_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kWarningPeriod));
      }
      return;
    }
    std::this_thread::yield();
  }
  // What the subscription did before it let go (setting ROS time) comes before what this step does.
  std::atomic_thread_fence(std::memory_order_acquire);
}

}  // namespace gazebo_ros_api
