// Gains that are no finite numbers in the arm description, as the launch
// file reads them: each is refused with an ERROR that names its key, the
// joint keeps the plugin's own gains, and the arm holds its initial pose on
// a running clock.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>
#include <sensor_msgs/JointState.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include <ros_test_support/child_process.h>
#include <ros_test_support/launched_system.h>
#include <ros_test_support/wait.h>

namespace
{

TEST(NonFiniteGains, AreRefusedNamingTheirKeyAndTheArmHoldsItsPose)
{
  std::atomic<double> clock{0.0};
  std::mutex mutex;
  std::vector<double> positions;
  ros::NodeHandle node;
  ros::Subscriber clockSubscriber = node.subscribe<rosgraph_msgs::Clock>(
      "/clock", 10, [&](const rosgraph_msgs::Clock::ConstPtr& message) { clock = message->clock.toSec(); });
  ros::Subscriber joints = node.subscribe<sensor_msgs::JointState>(
      "/jaco/joint_state", 10, [&](const sensor_msgs::JointState::ConstPtr& state) {
        std::lock_guard<std::mutex> lock(mutex);
        positions = state->position;
      });
  ros::AsyncSpinner spinner(1);
  spinner.start();

  ros_test_support::LaunchedSystem launch(CATKIN_DEVEL_PREFIX, "arm_sim_bringup", "nonfinite_gains.launch");
  ASSERT_TRUE(launch.waitForServices({"/gazebo/spawn_sdf_model", "/gazebo/set_physics_properties"}, 120.0))
      << launch.output();
  EXPECT_TRUE(ros_test_support::waitUntil([&] { return clock > 3.0; }, 60.0)) << launch.output();

  for (const char* key : {"jaco/jaco_arm_1_joint_position_controller/pid/p",
                          "jaco/jaco_arm_2_joint_velocity_controller/pid/d",
                          "jaco/jaco_finger_joint_0_position_controller/pid/i"})
    EXPECT_TRUE(ros_test_support::contains(launch.output(), std::string(key) + " is not a finite number"))
        << key << "\n" << launch.output();
  EXPECT_FALSE(ros_test_support::contains(launch.output(), "frozen")) << launch.output();

  // The initial pose of config/jaco_arm.yaml, each angle in [-pi, pi].
  const std::vector<double> initial = {4.5532045, 4.550687, 0.7038534, 5.4655337, 1.506298, 3.135861, 0, 0, 0};
  std::vector<double> held;
  {
    std::lock_guard<std::mutex> lock(mutex);
    held = positions;
  }
  ASSERT_EQ(held.size(), initial.size());
  for (size_t j = 0; j < held.size(); ++j)
    EXPECT_NEAR(std::remainder(held[j] - initial[j], 2 * M_PI), 0.0, 0.05) << "joint " << j;

  EXPECT_EQ(launch.stop(), 0) << launch.output();
}

}  // namespace
