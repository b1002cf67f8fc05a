#ifndef ARM_SIM_BRINGUP_TEST_DEMO_WORLD_H
#define ARM_SIM_BRINGUP_TEST_DEMO_WORLD_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <ros_test_support/child_process.h>
#include <ros_test_support/launched_system.h>

namespace arm_sim_bringup_test
{

/**
 * The whole system as `roslaunch arm_sim_bringup arm_sim.launch` starts it,
 * once for a whole test binary (a gtest environment: it comes up after the
 * binary's private master and goes before it). Set-up waits until the
 * simulator serves its services, and the perception nodes theirs.
 */
class DemoWorld : public testing::Environment
{
public:
  explicit DemoWorld(bool perception = true) : perception_(perception) {}

  void SetUp() override
  {
    system_.reset(new ros_test_support::LaunchedSystem(CATKIN_DEVEL_PREFIX, "arm_sim_bringup", "arm_sim.launch",
                                                       {std::string("perception:=") + (perception_ ? "true" : "false")}));
    std::vector<std::string> services = {"/gazebo/spawn_sdf_model", "/gazebo/set_physics_properties",
                                         "/sim_world_reporters/world/request_object", "/dynamic_map"};
    if (perception_)
      services.insert(services.end(), {"/recognize_object", "/register_object"});
    ASSERT_TRUE(system_->waitForServices(services, 120.0)) << system_->output();
  }

  void TearDown() override
  {
    EXPECT_EQ(0, system_->stop()) << system_->output();
  }

  static std::string output() { return system_ ? system_->output() : std::string(); }

private:
  bool perception_;
  static std::unique_ptr<ros_test_support::LaunchedSystem> system_;
};

std::unique_ptr<ros_test_support::LaunchedSystem> DemoWorld::system_;

/// A program of the workspace, by package and name.
inline std::string program(const std::string& package, const std::string& name)
{
  return std::string(CATKIN_DEVEL_PREFIX) + "/lib/" + package + "/" + name;
}

}  // namespace arm_sim_bringup_test

#endif  // ARM_SIM_BRINGUP_TEST_DEMO_WORLD_H
