#ifndef GAZEBO_ROS_API_TESTING_ROS_API_WORLD_H
#define GAZEBO_ROS_API_TESTING_ROS_API_WORLD_H

// For tests of simulator plugins that need ROS: the test target defines
// GAZEBO_ROS_API_PLUGIN as the plugin's path, which gazebo_ros_api exports,
//   target_compile_definitions(my_test PRIVATE
//     GAZEBO_ROS_API_PLUGIN="${gazebo_ros_api_PLUGIN}")
// and has the include directories and libraries of this package.
#ifndef GAZEBO_ROS_API_PLUGIN
#error "define GAZEBO_ROS_API_PLUGIN as the path of libgazebo_ros_api_plugin.so"
#endif

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include <ros_test_support/child_process.h>
#include <ros_test_support/private_master.h>
#include <sim_host_testing/test_world.h>

namespace gazebo_ros_api
{
namespace testing
{

/// Sets a parameter on the test's master, also before ROS is up in this process.
inline void setParameter(const std::string& key, const std::string& yamlValue)
{
  const ros_test_support::ProgramResult result = ros_test_support::runProgram({ "rosparam", "set", key, yamlValue });
  if (result.exitStatus != 0)
    throw std::runtime_error("rosparam set " + key + " failed: " + result.err);
}

/// Loads a parameter file onto the test's master, also before ROS is up in this process.
inline void loadParameters(const std::string& yamlFile)
{
  const ros_test_support::ProgramResult result = ros_test_support::runProgram({ "rosparam", "load", yamlFile });
  if (result.exitStatus != 0)
    throw std::runtime_error("rosparam load " + yamlFile + " failed: " + result.err);
}

/**
 * A world in the test's own process with the ROS API plugin loaded, on a
 * master of its own, from SDF text or from the path of a world file (text
 * without a '<'). `prepare` runs once the master is up and before the
 * world (and so ROS in this process) starts: there a test sets the
 * parameters the plugins read. ROS can be initialised once per process, so
 * a test binary keeps one of these for all its tests.
 */
class RosApiWorld
{
public:
  explicit RosApiWorld(const std::string& worldSdf, const std::function<void()>& prepare = std::function<void()>())
    : world_(makeWorld(worldSdf, prepare))
  {
  }

  sim_host::TestWorld& world() { return world_; }

private:
  static sim_host::TestWorld makeWorld(const std::string& worldSdf, const std::function<void()>& prepare)
  {
    if (prepare)
      prepare();
    if (worldSdf.find('<') == std::string::npos)
      return sim_host::TestWorld::fromFile(worldSdf, { GAZEBO_ROS_API_PLUGIN });
    return sim_host::TestWorld::fromString(worldSdf, { GAZEBO_ROS_API_PLUGIN });
  }

  ros_test_support::PrivateMaster master_;  // outlives the world, whose plugin shuts ROS down
  sim_host::TestWorld world_;
};

}  // namespace testing
}  // namespace gazebo_ros_api

#endif  // GAZEBO_ROS_API_TESTING_ROS_API_WORLD_H
