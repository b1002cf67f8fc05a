// Loaded into a simulator without the ROS API plugin, the world reporting
// plugins and the loader say why they stay inactive, and the simulator runs on.
#include <gtest/gtest.h>

#include <string>

#include <ros/ros.h>
#include <ros_test_support/log_capture.h>
#include <sim_host_testing/test_world.h>

namespace
{

using ros::console::levels::Fatal;

TEST(WithoutRos, PluginsStayInactiveAndTheWorldRunsOn)
{
  ros_test_support::LogCapture log;
  {
    const std::string plugins = std::string("<plugin name='catalog' filename='") + SIM_ITEM_CATALOG +
                                "'/><plugin name='map' filename='" + SIM_GRID_MAPPER + "'/>";
    sim_host::TestWorld world = sim_host::TestWorld::fromString(
        sim_host::TestWorld::worldWith(plugins + "<model name='crate'><link name='body'/></model>"),
        {SIM_ADDON_BOOTSTRAP});
    world.step(100);
    EXPECT_NEAR(world.simTime(), 0.1, 1e-9);
  }
  EXPECT_FALSE(ros::isInitialized());
  EXPECT_EQ(log.count(Fatal, "ROS is not initialised"), 3u) << log.dump();
  EXPECT_EQ(log.count(Fatal, "Gazebo world plugins won't be loaded."), 1u);
  EXPECT_EQ(log.count(Fatal, "SimItemCat:"), 1u);
  EXPECT_EQ(log.count(Fatal, "SimGridMapper:"), 1u);
}

}  // namespace
