// With pub_clock_frequency set, /clock is published at that rate of
// simulated time instead of at every step.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include <mutex>
#include <vector>

#include <gazebo_ros_api_testing/RosApiWorld.h>

namespace
{

TEST(ClockRate, PublishesAtTheSetFrequency)
{
  gazebo_ros_api::testing::RosApiWorld world(sim_host::TestWorld::worldWith("", false), [] {
    gazebo_ros_api::testing::setParameter("/gazebo/pub_clock_frequency", "100");
  });
  std::mutex mutex;
  std::vector<double> stamps;
  ros::NodeHandle node;
  ros::Subscriber subscriber = node.subscribe<rosgraph_msgs::Clock>(
      "/clock", 1000, [&](const rosgraph_msgs::Clock::ConstPtr& clock) {
        std::lock_guard<std::mutex> lock(mutex);
        stamps.push_back(clock->clock.toSec());
      });
  ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(10.0);
  while (subscriber.getNumPublishers() == 0 && ros::WallTime::now() < deadline)
    ros::WallDuration(0.01).sleep();
  ASSERT_EQ(subscriber.getNumPublishers(), 1u);

  // 0.2 s in steps of 1 ms, one message every 10 ms; stepping slowly enough
  // that no message waits behind another in the publisher's queue.
  for (int i = 0; i < 20; ++i)
  {
    world.world().step(10);
    ros::WallDuration(0.005).sleep();
  }
  deadline = ros::WallTime::now() + ros::WallDuration(10.0);
  while (ros::WallTime::now() < deadline)
  {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!stamps.empty() && stamps.back() >= 0.19 - 1e-9)
        break;
    }
    ros::WallDuration(0.01).sleep();
  }
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_GE(stamps.size(), 2u);
  for (size_t i = 1; i < stamps.size(); ++i)
    EXPECT_NEAR(stamps[i] - stamps[i - 1], 0.01, 1e-9) << i;
  EXPECT_NEAR(stamps.back(), 0.19, 1e-9);
}

}  // namespace
