// With pub_clock_frequency set, /clock is published at that rate of
// simulated time instead of at every step.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include <cmath>
#include <mutex>
#include <vector>

#include <gazebo_ros_api_testing/RosApiWorld.h>
#include <ros_test_support/wait.h>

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
  ASSERT_TRUE(ros_test_support::waitUntil([&] { return subscriber.getNumPublishers() == 1; }, 20.0));

  // 0.2 s in steps of 1 ms: a message at each 10 ms of it, the last at 0.19 s.
  world.world().step(200);
  const auto stampsSoFar = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return stamps;
  };
  ASSERT_TRUE(ros_test_support::waitUntil(
      [&] {
        const std::vector<double> received = stampsSoFar();
        return !received.empty() && received.back() >= 0.19 - 1e-9;
      },
      20.0));
  // roscpp may drop a message when its queue is full: each stamp that came is one of
  // the 10 ms marks, later than the one before, and no step between marks sent one.
  const std::vector<double> received = stampsSoFar();
  ASSERT_GE(received.size(), 2u);
  EXPECT_LE(received.size(), 20u);
  for (size_t i = 0; i < received.size(); ++i)
  {
    const double marks = received[i] / 0.01;
    EXPECT_NEAR(marks, std::round(marks), 1e-6) << "stamp " << received[i];
    if (i > 0)
    {
      EXPECT_GE(received[i] - received[i - 1], 0.01 - 1e-9) << i;
    }
  }
  EXPECT_NEAR(received.back(), 0.19, 1e-9);
}

}  // namespace
