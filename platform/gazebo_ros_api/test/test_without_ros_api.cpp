// Without the ROS API plugin no one initialises ROS: a model plugin that
// needs ROS says so at FATAL level and stays inert.
#include <gtest/gtest.h>

#include <ros/ros.h>

#include <ros_test_support/log_capture.h>
#include <sim_host_testing/test_world.h>

namespace
{

TEST(WithoutRosApi, ModelPluginRefusesToLoad)
{
  ros_test_support::LogCapture log;
  sim_host::TestWorld world = sim_host::TestWorld::fromString(sim_host::TestWorld::worldWith(R"(
    <model name="probe">
      <static>true</static>
      <link name="link"/>
      <plugin name="probe" filename=")" ROS_STATE_PROBE_PLUGIN R"("/>
    </model>)"));
  world.step(10);

  EXPECT_FALSE(ros::isInitialized());
  EXPECT_TRUE(log.contains(ros::console::levels::Info, "Probe constructed, ROS initialised: no"))
      << log.dump();
  EXPECT_EQ(log.count(ros::console::levels::Fatal,
                      "A ROS node for Gazebo has not been initialized, unable to load plugin. "
                      "Load the Gazebo system plugin 'libgazebo_ros_api_plugin.so' in the "
                      "gazebo_ros package)"),
            1u)
      << log.dump();
  EXPECT_FALSE(log.contains(ros::console::levels::Info, "Probe loaded"));
}

}  // namespace
