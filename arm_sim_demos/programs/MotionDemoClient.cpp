// Sends one three-point trajectory to the arm's trajectory action and logs
// how close the first arm joint came to its last target. Exits 0 only when
// the goal succeeded.
#include <actionlib/client/simple_action_client.h>
#include <arm_presets/ArmPresets.h>
#include <control_msgs/FollowJointTrajectoryAction.h>
#include <numeric_toolbox/MathFunctions.h>
#include <ros/ros.h>

#include <string>
#include <vector>

#include "arm_sim_demos/joint_state_wait.h"

namespace
{

using numeric_toolbox::MathFunctions;

// The goal moves joint 0 and joints 6 to 8 (the gripper of the Jaco arm).
const int FIRST_GRIPPER_JOINT = 6;
const int JOINTS_NEEDED = 9;

// Both `names` and `idx` follow the description's order, so entry j of a point belongs to names[j]
// wherever the state lists that joint. The caller must make sure of at least JOINTS_NEEDED names
// and of valid indices, because nothing is checked here.
trajectory_msgs::JointTrajectory demoTrajectory(const std::vector<std::string>& names,
                                                const sensor_msgs::JointState& state, const std::vector<int>& idx)
{
  const size_t n = names.size();
  trajectory_msgs::JointTrajectory trajectory;
  trajectory.joint_names = names;
  for (int i = 0; i < 3; ++i)
  {
    trajectory_msgs::JointTrajectoryPoint point;
    // The points fall at 0, 0.5 and 1 s; the first carries no offset, so the trajectory starts at
    // the pose just read.
    point.time_from_start = ros::Duration(i * 0.5f);
    for (size_t j = 0; j < n; ++j)
      point.positions.push_back(state.position[idx[j]]);
    point.velocities.assign(n, 0);
    point.accelerations.assign(n, 0);
    point.effort.assign(n, 0);
    // Offsets are added to the copied positions: from 2.4, joint 0 goes through 2.4, 2.8 and 3.2
    // rad.
    point.positions[0] += i * 0.4;
    for (int j = FIRST_GRIPPER_JOINT; j < JOINTS_NEEDED; ++j)
      point.positions[j] += i * 0.2;
    trajectory.points.push_back(point);
  }
  return trajectory;
}

}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "arm_motion_demo_client");

  const std::string actionName = "/jaco/joint_trajectory_action";
  actionlib::SimpleActionClient<control_msgs::FollowJointTrajectoryAction> client(actionName, true);
  ROS_INFO("Waiting for action server to start: %s", actionName.c_str());
  // A duration of zero sets no time limit.
  if (!client.waitForServer(ros::Duration(0)))
    return 1;  // ROS shut down
  ROS_INFO("Action server started.");

  ros::NodeHandle node;
  ArmPresets arm("jaco", true);
  // Checked before a goal is built, since demoTrajectory writes to positions 0 and 6 to 8 by
  // index.
  if (arm.numTotalJoints() < JOINTS_NEEDED)
  {
    ROS_ERROR("The arm description has %d joints; the demo moves joints 0 and 6 to 8.", arm.numTotalJoints());
    return 1;
  }

  // ros::init has already taken remappings such as `__name:=demo` out of argv, so they are not
  // mistaken for the topic.
  std::string topic = argc > 1 ? argv[1] : "/jaco/joint_state";
  const sensor_msgs::JointState state = getCurrentJointState(topic, node);
  std::vector<int> idx;
  if (!ros::ok() || !findArmJoints(arm, state, idx))
    return 1;

  ROS_INFO("Now constructing goal");
  std::vector<std::string> names;
  arm.getJointNames(names, true, "");
  control_msgs::FollowJointTrajectoryGoal goal;
  goal.trajectory = demoTrajectory(names, state, idx);

  ROS_INFO("Now sending goal");
  ROS_INFO_STREAM(goal);
  client.sendGoal(goal);
  const bool finished = client.waitForResult(ros::Duration(15.0));
  if (finished)
    ROS_INFO("Action finished: %s", client.getState().toString().c_str());
  else
    ROS_WARN("Action did not finish before the time out.");
  // Kept for the exit status, so that a failed or unfinished goal still gets its accuracy logged
  // first.
  const bool succeeded = finished && client.getState() == actionlib::SimpleClientGoalState::SUCCEEDED;

  // Looked up again, so a final state in another joint order still reads joint 0.
  const sensor_msgs::JointState finalState = getCurrentJointState(topic, node);
  std::vector<int> finalIdx;
  if (!ros::ok() || !findArmJoints(arm, finalState, finalIdx))
    return 1;
  // Angles are compared within one turn, and their difference is wrapped again: a target of 3.2
  // becomes about -3.083, which against -3.0 gives -0.083. Without the last wrap, 3.1 and -3.1
  // would seem 6.2 apart.
  const float target = MathFunctions::capToPI(goal.trajectory.points[2].positions[0]);
  const float actual = MathFunctions::capToPI(finalState.position[finalIdx[0]]);
  ROS_INFO("Final accuracy of joint 0: %f", MathFunctions::capToPI(target - actual));
  return succeeded ? 0 : 1;
}
