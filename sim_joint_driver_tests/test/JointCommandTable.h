#ifndef SIM_JOINT_DRIVER_TEST_JOINT_COMMAND_TABLE_H
#define SIM_JOINT_DRIVER_TEST_JOINT_COMMAND_TABLE_H

// Joint commands published on the command topic of the jaco arm in a
// running world, each with what it must leave behind in the joints.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <ros/ros.h>
#include <ros_test_support/log_capture.h>
#include <ros_test_support/wait.h>
#include <sensor_msgs/JointState.h>

#include "ArmSimulation.h"

namespace sim_joint_driver_test
{

const std::vector<std::string> kJacoJoints = { "jaco_arm_0_joint",    "jaco_arm_1_joint",    "jaco_arm_2_joint",
                                               "jaco_arm_3_joint",    "jaco_arm_4_joint",    "jaco_arm_5_joint",
                                               "jaco_finger_joint_0", "jaco_finger_joint_2", "jaco_finger_joint_4" };

inline std::string jacoKey(const std::string& joint)
{
  return "jaco::" + joint;
}

/// Holds every joint of the arm where it is, so that a test starts from rest.
inline void holdWhereItIs(ArmSimulation& sim)
{
  auto controller = sim.controller("jaco");
  auto lock = controller->GetLock();
  controller->Reset();
  for (const std::string& joint : kJacoJoints)
    controller->SetPositionTarget(jacoKey(joint), sim.joint("jaco", joint)->Position(0));
}

inline sensor_msgs::JointState jointCommand(const std::vector<std::string>& names, const std::vector<double>& positions,
                                            const std::vector<double>& velocities = {})
{
  sensor_msgs::JointState command;
  command.name = names;
  command.position = positions;
  command.velocity = velocities;
  return command;
}

struct CommandCase
{
  const char* what;
  std::vector<sensor_msgs::JointState> messages;  // published back to back
  std::string error;                              // logged once; empty: no ERROR at all
  std::map<std::string, double> reached;          // position targets set, reached and held
  std::vector<std::string> unmoved;               // joints held where they were
};

/// Whether the controller's targets (its positions or velocities) hold each joint's value.
inline bool hasTargets(const std::map<std::string, double>& targets, const std::map<std::string, double>& expected)
{
  for (const auto& entry : expected)
  {
    const auto target = targets.find(jacoKey(entry.first));
    if (target == targets.end() || std::fabs(target->second - entry.second) > 1e-6)
      return false;
  }
  return true;
}

/// A publisher on the arm's command topic, once the arm's plugin subscribes.
inline ros::Publisher commandPublisher(ros::NodeHandle& node)
{
  ros::Publisher publisher = node.advertise<sensor_msgs::JointState>("/joint_control", 100);
  ros_test_support::waitUntil([&] { return publisher.getNumSubscribers() > 0; }, 20.0);
  return publisher;
}

/// Publishes the case's messages to the arm and checks the joints after them.
inline void runCommandCase(ArmSimulation& sim, ros::Publisher& publisher, const CommandCase& c)
{
  holdWhereItIs(sim);
  sim.world().step(100);
  std::map<std::string, double> start;
  for (const std::string& joint : kJacoJoints)
    start[joint] = sim.joint("jaco", joint)->Position(0);
  auto position = [&](const std::string& joint) { return sim.joint("jaco", joint)->Position(0); };
  // The fingers are held more loosely than the arm joints (their gains hold them within a few 0.01 rad).
  auto slack = [](const std::string& joint, double armSlack) {
    return joint.find("finger") != std::string::npos ? 0.04 : armSlack;
  };

  ros_test_support::LogCapture log;
  for (const sensor_msgs::JointState& message : c.messages)
    publisher.publish(message);

  // Applied: the ERROR is logged and the targets are set.
  auto controller = sim.controller("jaco");
  const auto targetsSet = [&] { return hasTargets(controller->GetPositions(), c.reached); };
  if (!c.error.empty())
  {
    EXPECT_TRUE(log.waitFor(ros::console::levels::Error, c.error, 20.0)) << c.what << "\n" << log.dump();
  }
  EXPECT_TRUE(ros_test_support::waitUntil(targetsSet, 20.0)) << c.what;

  const auto allReached = [&] {
    for (const auto& entry : c.reached)
      if (std::fabs(position(entry.first) - entry.second) > slack(entry.first, 0.02))
        return false;
    return true;
  };
  EXPECT_TRUE(sim.stepUntil(allReached, 10.0)) << c.what;
  sim.world().step(1000);  // and held there

  for (const auto& entry : c.reached)
    EXPECT_NEAR(entry.second, position(entry.first), slack(entry.first, 0.02)) << c.what << ": " << entry.first;
  for (const std::string& joint : c.unmoved)
    EXPECT_NEAR(start[joint], position(joint), slack(joint, 0.01)) << c.what << ": " << joint;
  if (c.error.empty())
  {
    EXPECT_FALSE(log.contains(ros::console::levels::Error, "")) << c.what << "\n" << log.dump();
  }
  else
  {
    EXPECT_EQ(1u, log.count(ros::console::levels::Error, c.error)) << c.what << "\n" << log.dump();
  }
}

}  // namespace sim_joint_driver_test

#endif  // SIM_JOINT_DRIVER_TEST_JOINT_COMMAND_TABLE_H
