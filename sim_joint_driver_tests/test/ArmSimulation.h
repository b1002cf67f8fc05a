#ifndef SIM_JOINT_DRIVER_TEST_ARM_SIMULATION_H
#define SIM_JOINT_DRIVER_TEST_ARM_SIMULATION_H

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gazebo_ros_api_testing/RosApiWorld.h>
#include <ros/ros.h>
#include <ros_test_support/message_recorder.h>
#include <ros_test_support/wait.h>
#include <sensor_msgs/JointState.h>

#include <sim_joint_driver/JointControllerThreadsafe.h>

namespace sim_joint_driver_test
{

const std::string kBringupDir = ARM_SIM_BRINGUP_DIR;

/**
 * A world with the ROS API plugin in the test's process, on a master of
 * its own, with the jaco arm description on it and the joint plugins on
 * the plugin path. `prepare` runs before the world is built, while only
 * the master is up, so that it can set the parameters the plugins read.
 * ROS can be initialised once per process: one of these per test binary.
 */
class ArmSimulation
{
public:
  ArmSimulation(const std::string& worldFileOrSdf, const std::function<void()>& prepare)
    : rosWorld_(worldFileOrSdf, [&] {
      gazebo_ros_api::testing::loadParameters(kBringupDir + "/config/jaco_arm.yaml");
      if (prepare)
        prepare();
      setenv("GAZEBO_PLUGIN_PATH", SIM_JOINT_DRIVER_PLUGIN_DIR, 1);
    })
    , world_(rosWorld_.world())
  {
  }

  sim_host::TestWorld& world() { return world_; }

  gazebo::physics::JointPtr joint(const std::string& model, const std::string& name)
  {
    return world_.model(model)->GetJoint(name);
  }

  /// The model's shared joint controller, or empty.
  boost::shared_ptr<gazebo::physics::JointControllerThreadsafe> controller(const std::string& model)
  {
    return boost::dynamic_pointer_cast<gazebo::physics::JointControllerThreadsafe>(
        world_.model(model)->GetChild(gazebo::physics::JointControllerThreadsafe::UniqueName()));
  }

  /**
   * Whether stepUntil keeps simulated time from running ahead of wall time,
   * as the launched simulator's 1 kHz pacing does (off: as fast as it can).
   */
  void paceAtRealTime(bool paced) { paced_ = paced; }

  /**
   * Steps until `done` holds, checking every 10 steps, for at most
   * `maxSimSeconds` of simulated and 60 s of wall time (plus the simulated
   * time itself when paced). Returns `done()`.
   */
  bool stepUntil(const std::function<bool()>& done, double maxSimSeconds)
  {
    const double end = world_.simTime() + maxSimSeconds;
    const double simStart = world_.simTime();
    const auto wallStart = std::chrono::steady_clock::now();
    ros_test_support::waitUntil(
        [&] {
          if (done() || world_.simTime() >= end)
            return true;
          if (paced_)
            std::this_thread::sleep_until(wallStart + std::chrono::duration<double>(world_.simTime() - simStart));
          world_.step(10);
          return false;
        },
        60.0 + (paced_ ? maxSimSeconds : 0.0), std::chrono::milliseconds(0));
    return done();
  }

  /**
   * Steps once more and waits until that step's joint state has come on
   * `states`: the joint states of the steps before it have all come by then,
   * in order, and a test can count them with none still on the way.
   */
  bool stepBehind(const ros_test_support::MessageRecorder<sensor_msgs::JointState>& states)
  {
    const ros::Time before = ros::Time::now();  // later than the stamps of the steps so far
    world_.step(1);
    return ros_test_support::waitUntil(
        [&] {
          const std::vector<sensor_msgs::JointState> messages = states.messages();
          return !messages.empty() && messages.back().header.stamp > before;
        },
        20.0);
  }

  /// The demo world of the arm package: the jaco arm with its plugins on a table.
  static std::string demoWorld()
  {
    setenv("GAZEBO_MODEL_PATH", (kBringupDir + "/models").c_str(), 1);
    return kBringupDir + "/worlds/arm_demo.world";
  }

private:
  gazebo_ros_api::testing::RosApiWorld rosWorld_;
  sim_host::TestWorld& world_;
  bool paced_ = false;
};

}  // namespace sim_joint_driver_test

#endif  // SIM_JOINT_DRIVER_TEST_ARM_SIMULATION_H
