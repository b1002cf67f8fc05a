/*
 * Runs the motion demo as a child process against a joint state source and a trajectory server
 * that live in the test process, then checks its exit status, its log and the goal the server
 * kept. The arm description reaches the program through the parameter server, so it is set before
 * the program starts. The joint state source must be publishing as well, because the program
 * blocks until a state arrives. States in a shuffled joint order expose a mix-up between state
 * indices and description indices.
 */
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <string>
#include <vector>

#include "arm_doubles.h"
#include "ros_test_support/child_process.h"

using arm_doubles::ARM_JOINTS;
using arm_doubles::FakeTrajectoryServer;
using arm_doubles::GRIPPER_JOINTS;
using arm_doubles::JointStateSource;
using arm_doubles::Names;
using ros_test_support::ProgramResult;
using ros_test_support::contains;
using ros_test_support::runProgram;

namespace
{
const char* const ACTION = "/jaco/joint_trajectory_action";

// The joints in another order than the description's: gripper first, arm reversed.
Names shuffledJoints()
{
  // The fingers take indices 0 to 2 and the arm follows from joint 5 down to joint 0, which puts
  // jaco_arm_0_joint at index 8.
  Names names(GRIPPER_JOINTS);
  names.insert(names.end(), ARM_JOINTS.rbegin(), ARM_JOINTS.rend());
  return names;
}

// Looks a joint up by name, so expected values do not depend on the state's order. An unknown
// joint fails the test but returns 0, and the remaining checks still run.
double positionOf(const sensor_msgs::JointState& state, const std::string& joint)
{
  for (size_t k = 0; k < state.name.size(); ++k)
    if (state.name[k] == joint)
      return state.position[k];
  ADD_FAILURE() << joint;
  return 0;
}

}  // namespace

TEST(MotionDemoClient, SendsThreePointsWithTheOffsetsInTheDescriptionsOrder)
{
  arm_doubles::setArmDescription();
  sensor_msgs::JointState start = arm_doubles::stateOf(shuffledJoints());
  start.position[8] = 2.4;  // jaco_arm_0_joint: its last target is 3.2
  JointStateSource joints("/jaco/joint_state", start);
  sensor_msgs::JointState end = start;
  end.position[8] = -3.0;
  // The callback moves the arm before the server reports success, and the program reads its final
  // state only after that report.
  FakeTrajectoryServer server(ACTION, [&] { joints.set(end); });

  const ProgramResult result = runProgram({ MOTION_DEMO_CLIENT, "__name:=demo" }, 60.0);
  EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "Action finished: SUCCEEDED")) << result.out;
  // 3.2 and -3.0 lie 0.083 apart across the half turn, not 6.2.
  EXPECT_TRUE(contains(result.out, "Final accuracy of joint 0: -0.083")) << result.out;

  // A fatal check, because the next line reads the first goal.
  ASSERT_EQ(1u, server.goals().size());
  const control_msgs::FollowJointTrajectoryGoal goal = server.goals()[0];
  Names order(ARM_JOINTS);
  order.insert(order.end(), GRIPPER_JOINTS.begin(), GRIPPER_JOINTS.end());
  EXPECT_EQ(order, goal.trajectory.joint_names);
  // The program leaves these fields alone, so they must arrive with their message defaults.
  EXPECT_TRUE(goal.trajectory.header.frame_id.empty());
  EXPECT_EQ(ros::Time(), goal.trajectory.header.stamp);
  EXPECT_TRUE(goal.path_tolerance.empty());
  EXPECT_TRUE(goal.goal_tolerance.empty());
  EXPECT_EQ(ros::Duration(), goal.goal_time_tolerance);
  ASSERT_EQ(3u, goal.trajectory.points.size());
  const double armOffset[] = { 0, 0.4, 0.8 };
  const double gripperOffset[] = { 0, 0.2, 0.4 };
  for (size_t i = 0; i < 3; ++i)
  {
    const trajectory_msgs::JointTrajectoryPoint& point = goal.trajectory.points[i];
    EXPECT_EQ(ros::Duration(i * 0.5), point.time_from_start) << i;
    ASSERT_EQ(9u, point.positions.size());
    EXPECT_EQ(std::vector<double>(9, 0), point.velocities);
    EXPECT_EQ(std::vector<double>(9, 0), point.accelerations);
    EXPECT_EQ(std::vector<double>(9, 0), point.effort);
    for (size_t j = 0; j < 9; ++j)
    {
      // Joint 0 takes the arm offset, joints 6 to 8 take the gripper offset and joints 1 to 5 stay
      // put: the last point adds 0.8, 0.4 and 0.
      const double offset = j == 0 ? armOffset[i] : j >= 6 ? gripperOffset[i] : 0;
      // Exact equality holds because positions travel as doubles and 2 * 0.4 is the same double as
      // 0.8.
      EXPECT_EQ(positionOf(start, order[j]) + offset, point.positions[j]) << "point " << i << ", joint " << j;
    }
  }
}

TEST(MotionDemoClient, ReadsTheTopicOfItsArgumentAndWarnsWhenTheActionStalls)
{
  arm_doubles::setArmDescription();
  JointStateSource joints("/other/joint_state", arm_doubles::stateOf(shuffledJoints()));
  FakeTrajectoryServer server(ACTION, [] {}, FakeTrajectoryServer::Outcome::STALLS);
  // The program waits 15 s for a result before it warns, so this run lasts at least that long. It
  // does not read its second argument.
  const ProgramResult result = runProgram({ MOTION_DEMO_CLIENT, "/other/joint_state", "ignored" }, 90.0);
  EXPECT_EQ(1, result.exitStatus) << result.out << result.err;
  EXPECT_TRUE(contains(result.err, "Action did not finish before the time out.")) << result.err;
  // The source never moves: joint 0 stays at 0.9 while its last target is 0.9 + 0.8 = 1.7, which
  // leaves 0.8.
  EXPECT_TRUE(contains(result.out, "Final accuracy of joint 0: 0.8")) << result.out;
  EXPECT_EQ(1u, server.goals().size());
}

TEST(MotionDemoClient, AnAbortedGoalExitsWithOneAfterTheAccuracy)
{
  arm_doubles::setArmDescription();
  JointStateSource joints("/jaco/joint_state", arm_doubles::stateOf(shuffledJoints()));
  FakeTrajectoryServer server(ACTION, [] {}, FakeTrajectoryServer::Outcome::ABORTED);
  const ProgramResult result = runProgram({ MOTION_DEMO_CLIENT }, 60.0);
  EXPECT_EQ(1, result.exitStatus) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "Action finished: ABORTED")) << result.out;
  EXPECT_TRUE(contains(result.out, "Final accuracy of joint 0: 0.8")) << result.out;
}

TEST(MotionDemoClient, RefusesAStateOrDescriptionItCannotMove)
{
  // Needed even though no goal may arrive: the program waits for the action server before it looks
  // at the description or the state.
  FakeTrajectoryServer server(ACTION);
  const struct
  {
    const char* why;
    Names armJoints, gripperJoints, stateJoints;
    std::string error;
  } cases[] = {
    { "no gripper joint in the state (group code 1)", ARM_JOINTS, GRIPPER_JOINTS, ARM_JOINTS,
      "Current state does not have all arm joint names." },
    { "a description of fewer than nine joints", ARM_JOINTS, { "jaco_finger_joint_0" }, shuffledJoints(),
      "The arm description has 7 joints" },
  };
  for (const auto& c : cases)
  {
    // Parameters outlast a run, so each case writes its own description. In the second case, 6 arm
    // joints and 1 finger make the 7 of the error text.
    arm_doubles::setArmDescription(c.armJoints, c.gripperJoints);
    // Scoped to one pass of the loop, so the states of one case stop before the next begins.
    JointStateSource joints("/jaco/joint_state", arm_doubles::stateOf(c.stateJoints));
    const ProgramResult result = runProgram({ MOTION_DEMO_CLIENT }, 60.0);
    EXPECT_EQ(1, result.exitStatus) << c.why;
    EXPECT_TRUE(contains(result.err, c.error)) << c.why << ": " << result.err;
  }
  EXPECT_TRUE(server.goals().empty());
}
