// Without the ROS API plugin nobody initialises ROS: every joint plugin of
// the arm refuses at FATAL level and the arm, uncontrolled, sags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <ros/ros.h>
#include <ros_test_support/log_capture.h>
#include <sim_host_testing/test_world.h>
#include <sim_joint_driver/JointControllerThreadsafe.h>

namespace
{

TEST(WithoutRos, EveryJointPluginRefusesAndStaysInert)
{
  // Created before the world, because the lines checked below are logged while the plugins load.
  ros_test_support::LogCapture log;
  // Both paths must be set before the world file is read, as its models and their plugins are
  // looked up through them.
  setenv("GAZEBO_MODEL_PATH", ARM_SIM_BRINGUP_DIR "/models", 1);
  setenv("GAZEBO_PLUGIN_PATH", SIM_JOINT_DRIVER_PLUGIN_DIR, 1);
  sim_host::TestWorld world = sim_host::TestWorld::fromFile(ARM_SIM_BRINGUP_DIR "/worlds/arm_demo.world");
  const gazebo::physics::ModelPtr arm = world.model("jaco");
  // Taken before the first step, as the reference for the sag measured at the end.
  const double shoulder = arm->GetJoint("jaco_arm_1_joint")->Position(0);
  world.step(500);

  EXPECT_FALSE(ros::isInitialized());
  // One refusal for each of the four plugins whose creation is checked next, so none stays silent
  // and none refuses twice.
  EXPECT_EQ(log.count(ros::console::levels::Fatal,
                      "A ROS node for Gazebo has not been initialized, unable to load plugin. Load the Gazebo "
                      "system plugin 'libgazebo_ros_api_plugin.so' in the gazebo_ros package)"),
            4u)
      << log.dump();
  for (const char* created : {"Creating SimJointDriverLocalImpl plugin", "Creating SimMotionServer plugin",
                              "Creating SimJointCommandSink plugin", "Creating SimJointReporter plugin"})
    EXPECT_TRUE(log.contains(ros::console::levels::Info, created)) << created;
  EXPECT_FALSE(arm->GetChild(gazebo::physics::JointControllerThreadsafe::UniqueName()));
  // The difference is signed: the joint must have moved by more than 0.1 rad in the positive
  // direction, which a controller holding its pose would prevent.
  EXPECT_GT(arm->GetJoint("jaco_arm_1_joint")->Position(0) - shoulder, 0.1);
}

}  // namespace
