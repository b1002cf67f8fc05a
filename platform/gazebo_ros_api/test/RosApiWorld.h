#ifndef GAZEBO_ROS_API_TEST_ROS_API_WORLD_H
#define GAZEBO_ROS_API_TEST_ROS_API_WORLD_H

#include <map>
#include <stdexcept>
#include <string>

#include <ros_test_support/child_process.h>
#include <ros_test_support/private_master.h>
#include <sim_host/test_world.h>

namespace gazebo_ros_api_test
{

/**
 * A world in the test's own process with the ROS API plugin loaded, on a
 * master of its own. ROS can be initialised once per process, so a test
 * binary keeps one of these for all its tests.
 */
class RosApiWorld
{
public:
  /// `parameters` go on the parameter server before the plugin starts.
  explicit RosApiWorld(const std::string& worldSdf,
                       const std::map<std::string, std::string>& parameters = {})
    : world_(makeWorld(worldSdf, parameters))
  {
  }

  sim_host::TestWorld& world() { return world_; }

private:
  static sim_host::TestWorld makeWorld(const std::string& worldSdf,
                                       const std::map<std::string, std::string>& parameters)
  {
    for (const auto& parameter : parameters)
      if (ros_test_support::runProgram({"rosparam", "set", parameter.first, parameter.second}).exitStatus != 0)
        throw std::runtime_error("cannot set " + parameter.first);
    return sim_host::TestWorld::fromString(worldSdf, {GAZEBO_ROS_API_PLUGIN});
  }

  ros_test_support::PrivateMaster master_;  // outlives the world, whose plugin shuts ROS down
  sim_host::TestWorld world_;
};

}  // namespace gazebo_ros_api_test

#endif  // GAZEBO_ROS_API_TEST_ROS_API_WORLD_H
