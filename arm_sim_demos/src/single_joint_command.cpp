/*
 * Turns the current joint state into a command that changes one joint, and publishes it once.
 * Arguments and joint number are checked first, then a state is awaited, copied and edited, and
 * nothing is advertised until the target is known to fit.
 */
#include "arm_sim_demos/single_joint_command.h"

#include <arm_presets/ArmPresets.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>

#include <cstdlib>
#include <vector>

#include "arm_sim_demos/joint_state_wait.h"

namespace
{

void logUsage(const SingleJointCommand& command)
{
  ROS_ERROR_STREAM("Not enough arguments, specify (1) joint number [0..8] and (2) target "
                   << command.targetKind << ". "
                   << "Optional: joint states topic name (3) to get state and (4) to "
                      "publish on!");
}

}  // namespace

int runSingleJointCommand(int argc, char** argv, const SingleJointCommand& command)
{
  if (argc < 3)
  {
    logUsage(command);
    return 1;
  }
  ros::init(argc, argv, "joint_target_sender");
  if (argc < 3)  // the two were ROS remapping arguments
  {
    logUsage(command);
    return 1;
  }
  ros::NodeHandle node;
  // As atoi and atof read them: no number gives 0.
  const int joint = static_cast<int>(std::strtol(argv[1], nullptr, 10));
  const float target = static_cast<float>(std::strtod(argv[2], nullptr));

  ArmPresets arm("jaco", true);
  if (joint < 0 || joint >= arm.numTotalJoints())
  {
    ROS_ERROR("Joint number %d is outside the arm description's joints 0 to %d.", joint, arm.numTotalJoints() - 1);
    return 1;
  }

  std::string stateTopic = argc > 3 ? argv[3] : "/jaco/joint_state";
  const std::string commandTopic = argc > 4 ? argv[4] : "/jaco/joint_control";
  const sensor_msgs::JointState state = getCurrentJointState(stateTopic, node);
  std::vector<int> idx;
  if (!ros::ok() || !findArmJoints(arm, state, idx))
    return 1;

  sensor_msgs::JointState jointCommand = state;
  const size_t entry = idx[joint];
  // A reference into jointCommand, so writing through it edits the message itself.
  std::vector<double>& targets = command.setsVelocity ? jointCommand.velocity : jointCommand.position;
  // Can fail only for a velocity: findArmJoints() has checked the positions, but a state may leave
  // its velocities empty.
  if (entry >= targets.size())
  {
    ROS_ERROR("Current state has no %s for joint %s.", command.targetKind.c_str(), state.name[entry].c_str());
    return 1;
  }
  // Must come before the target is written, because for a velocity command `targets` is this same
  // vector and the target would be wiped.
  jointCommand.velocity.assign(jointCommand.velocity.size(), 0);
  targets[entry] = target;

  ROS_INFO_STREAM("Publishing on " << commandTopic);
  ros::Publisher publisher = node.advertise<sensor_msgs::JointState>(commandTopic, 1000, true);
  while (publisher.getNumSubscribers() == 0)
  {
    if (!ros::ok())
      return 1;
    ROS_INFO_STREAM(command.waitingText(commandTopic));
    ros::Duration(1.0).sleep();
  }
  ROS_INFO_STREAM("Publishing " << jointCommand);
  publisher.publish(jointCommand);
  // Keeps the publisher alive, as a latched message is no longer offered once its publisher is
  // gone.
  ros::Duration(command.finalPause).sleep();
  return 0;
}
