// A /clock rate that would leave ROS time standing still is refused, and
// /clock comes at every step.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include <vector>

#include <gazebo_ros_api_testing/RosApiWorld.h>
#include <ros_test_support/log_capture.h>
#include <ros_test_support/message_recorder.h>
#include <ros_test_support/wait.h>

namespace
{

TEST(ClockRate, ARateBelowOneHertzIsRefusedForEveryStep)
{
  ros_test_support::LogCapture log;
  gazebo_ros_api::testing::RosApiWorld world(sim_host::TestWorld::worldWith("", false), [] {
    gazebo_ros_api::testing::setParameter("/gazebo/pub_clock_frequency", "1.0e-9");
  });
  EXPECT_TRUE(log.contains(ros::console::levels::Warn, "pub_clock_frequency 1e-09 refused: it is 0 (every step) or "
                                                       "1 to any finite number of Hz of simulated time"))
      << log.dump();
  ros_test_support::MessageRecorder<rosgraph_msgs::Clock> clock("/clock");
  ASSERT_TRUE(clock.waitForPublisher(20.0));
  world.world().step(20);
  // Each step publishes the time it starts at; at 1e-9 Hz only the first would have come.
  ASSERT_TRUE(ros_test_support::waitUntil(
      [&] {
        const std::vector<rosgraph_msgs::Clock> stamps = clock.messages();
        return !stamps.empty() && stamps.back().clock.toSec() >= 0.019 - 1e-9;
      },
      20.0));
  EXPECT_GE(clock.messages().size(), 2u);
}

}  // namespace
