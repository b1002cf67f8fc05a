// On simulated time the step sets this process's ROS time itself, while
// roscpp's own /clock subscription sets it too from every /clock message
// that comes back: ROS time never goes backwards for any thread, and
// subscribers get every step's time, in order. Stepped as fast as it goes,
// the world keeps within the real-time factor the ROS side can follow.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gazebo_ros_api/ClockPublisher.h>
#include <gazebo_ros_api_testing/RosApiWorld.h>
#include <ros_test_support/message_recorder.h>

namespace
{

TEST(RosApiClock, RosTimeNeverGoesBackAndEveryStepsTimeIsPublished)
{
  gazebo_ros_api::testing::RosApiWorld world(sim_host::TestWorld::worldWith(""), [] {
    gazebo_ros_api::testing::setParameter("/use_sim_time", "true");
  });
  ASSERT_TRUE(ros::Time::isSimTime());
  ros_test_support::MessageRecorder<rosgraph_msgs::Clock> clocks("/clock", 10000);

  // Threads that read ROS time as fast as they can while the world steps.
  std::atomic<bool> stepping{ true };
  std::atomic<int> backwards{ 0 };
  std::string first;
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i)
    readers.emplace_back([&, i] {
      ros::Time last = ros::Time::now();
      while (stepping)
      {
        const ros::Time now = ros::Time::now();
        if (now < last && backwards++ == 0 && i == 0)
          first = std::to_string(now.toSec()) + " after " + std::to_string(last.toSec());
        last = now;
      }
    });
  const int steps = 3000;
  const ros::WallTime start = ros::WallTime::now();
  world.world().step(steps);
  const double wall = (ros::WallTime::now() - start).toSec();
  stepping = false;
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(backwards, 0) << first;
  EXPECT_NEAR(ros::Time::now().toSec(), 0.001 * (steps - 1), 1e-9);
  EXPECT_GE(wall, 0.95 * 0.001 * steps / gazebo_ros_api::ClockPublisher::kMaxRealTimeFactor);

  // Each step publishes the time it starts at: 0, 0.001, ..., in order.
  ASSERT_TRUE(clocks.waitForCount(steps, 10.0)) << clocks.count();
  const std::vector<rosgraph_msgs::Clock> published = clocks.messages();
  ASSERT_EQ(published.size(), static_cast<size_t>(steps));
  for (int i = 0; i < steps; ++i)
    ASSERT_NEAR(published[i].clock.toSec(), 0.001 * i, 1e-9) << i;
}

}  // namespace
