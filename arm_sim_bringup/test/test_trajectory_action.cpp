// The trajectory action as a client reads it, against the whole system as
// the launch file starts it: each way a goal ends, with the result's error
// code and text and the goal's status text.
#include <gtest/gtest.h>

#include <actionlib/client/simple_action_client.h>
#include <control_msgs/FollowJointTrajectoryAction.h>
#include <rosgraph_msgs/Clock.h>
#include <sensor_msgs/JointState.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <ros_test_support/child_process.h>
#include <ros_test_support/message_recorder.h>
#include <ros_test_support/wait.h>

#include "demo_world.h"

using arm_sim_bringup_test::DemoWorld;

namespace
{

testing::Environment* const kWorld = testing::AddGlobalTestEnvironment(new DemoWorld(false));

typedef actionlib::SimpleActionClient<control_msgs::FollowJointTrajectoryAction> Client;
typedef control_msgs::FollowJointTrajectoryResult Result;
typedef control_msgs::FollowJointTrajectoryGoal Goal;
typedef actionlib::SimpleClientGoalState GoalState;
typedef std::vector<double> Pose;

const std::vector<std::string> kJoints = {"jaco_arm_0_joint", "jaco_arm_1_joint",    "jaco_arm_2_joint",
                                          "jaco_arm_3_joint", "jaco_arm_4_joint",    "jaco_arm_5_joint",
                                          "jaco_finger_joint_0", "jaco_finger_joint_2", "jaco_finger_joint_4"};
const size_t kFinger = 6;
const double kBeyondTheFingersStop = 2.5;  // it stops at 1.3 rad

/// The arm's pose in kJoints' order, once it is at rest.
Pose restingPose()
{
  ros_test_support::MessageRecorder<sensor_msgs::JointState> states("/jaco/joint_state", 10);
  Pose pose(kJoints.size(), NAN);
  const bool resting = ros_test_support::waitUntil(
      [&] {
        const std::vector<sensor_msgs::JointState> received = states.messages();
        if (received.empty())
          return false;
        const sensor_msgs::JointState& state = received.back();
        for (size_t j = 0; j < kJoints.size(); ++j)
          for (size_t i = 0; i < state.name.size() && i < state.position.size() && i < state.velocity.size(); ++i)
            if (state.name[i] == kJoints[j])
            {
              if (std::fabs(state.velocity[i]) > 0.01)
                return false;
              pose[j] = state.position[i];
            }
        return true;
      },
      30.0);
  EXPECT_TRUE(resting) << DemoWorld::output();
  return pose;
}

/// A goal through `poses`, one point each, `step` seconds apart.
Goal through(const std::vector<Pose>& poses, double step, const std::vector<std::string>& names = kJoints)
{
  Goal goal;
  goal.trajectory.joint_names = names;
  for (size_t i = 0; i < poses.size(); ++i)
  {
    trajectory_msgs::JointTrajectoryPoint point;
    point.positions = poses[i];
    point.time_from_start = ros::Duration(i * step);
    goal.trajectory.points.push_back(point);
  }
  return goal;
}

Pose with(Pose pose, size_t joint, double value)
{
  pose[joint] = value;
  return pose;
}

TEST(TrajectoryAction, EveryResultSaysHowTheGoalEndedAndWhy)
{
  struct Case
  {
    const char* what;
    std::function<Goal(const Pose&)> goal;  // from the arm's resting pose
    GoalState::StateEnum state;
    int32_t code;
    const char* reason;  // part of the error text, empty for a success
  };
  const Case cases[] = {
      {"a small move", [](const Pose& at) { return through({at, with(at, 0, at[0] + 0.1)}, 1.0); },
       GoalState::SUCCEEDED, Result::SUCCESSFUL, ""},
      {"a joint that the arm does not have",
       [](const Pose& at) {
         std::vector<std::string> names = kJoints;
         names.push_back("jaco_arm_6_joint");
         Pose extended = at;
         extended.push_back(0);
         return through({extended}, 1.0, names);
       },
       GoalState::REJECTED, Result::INVALID_JOINTS,
       "Joint 'jaco_arm_6_joint' of the trajectory is not a joint of the arm"},
      {"a joint named twice",
       [](const Pose& at) {
         std::vector<std::string> names = kJoints;
         names[1] = names[0];
         return through({at}, 1.0, names);
       },
       GoalState::REJECTED, Result::INVALID_JOINTS, "Joint 'jaco_arm_0_joint' is named more than once"},
      {"no points", [](const Pose&) { return through({}, 1.0); }, GoalState::REJECTED, Result::INVALID_GOAL,
       "Empty trajectory"},
      {"a position beyond the bound", [](const Pose& at) { return through({at, with(at, 0, 1e10)}, 1.0); },
       GoalState::REJECTED, Result::INVALID_GOAL,
       "Position 1e+10 of joint 'jaco_arm_0_joint' at trajectory point 1 is beyond +-1e+09 rad"},
      {"away from the arm's pose", [](const Pose& at) { return through({with(at, 0, at[0] + 0.5)}, 1.0); },
       GoalState::REJECTED, Result::INVALID_GOAL,
       "Can only accept trajectoryies that start at the current state of the robot"},
      {"a last point that a finger cannot reach",
       [](const Pose& at) { return through({at, with(at, kFinger, kBeyondTheFingersStop)}, 0.5); },
       GoalState::ABORTED, Result::GOAL_TOLERANCE_VIOLATED, "joints that did not arrive: jaco_finger_joint_0"},
      {"a point on the way that a finger cannot reach",
       [](const Pose& at) { return through({at, with(at, kFinger, kBeyondTheFingersStop), at}, 0.5); },
       GoalState::ABORTED, Result::PATH_TOLERANCE_VIOLATED, "Trajectory point 1 not reached within"},
  };

  Client client("/jaco/joint_trajectory_action", true);
  ASSERT_TRUE(client.waitForServer(ros::Duration(60.0))) << DemoWorld::output();
  for (const Case& c : cases)
  {
    client.sendGoal(c.goal(restingPose()));
    ASSERT_TRUE(client.waitForResult(ros::Duration(60.0))) << c.what;
    const GoalState state = client.getState();
    EXPECT_EQ(c.state, state.state_) << c.what << ": " << state.toString() << "\n" << DemoWorld::output();
    const control_msgs::FollowJointTrajectoryResultConstPtr result = client.getResult();
    ASSERT_TRUE(result != nullptr) << c.what;
    EXPECT_EQ(c.code, result->error_code) << c.what << ": " << result->error_string;
    if (c.code == Result::SUCCESSFUL)
      EXPECT_EQ("", result->error_string) << c.what;
    else
      EXPECT_NE(std::string::npos, result->error_string.find(c.reason)) << c.what << ": " << result->error_string;
    EXPECT_EQ(result->error_string, state.getText()) << c.what;
  }
}

// 10^6 turns out, the target is still the angle it names: SUCCEEDED means there.
TEST(TrajectoryAction, AGoalManyTurnsOutEndsWithinTheGoalTolerance)
{
  const double goalTolerance = 0.01;  // the server's default, which the launch file keeps
  Client client("/jaco/joint_trajectory_action", true);
  ASSERT_TRUE(client.waitForServer(ros::Duration(60.0))) << DemoWorld::output();
  const Pose at = restingPose();
  const double target = at[0] + 0.2 + 2 * M_PI * 1e6;
  client.sendGoal(through({at, with(at, 0, target)}, 1.0));
  ASSERT_TRUE(client.waitForResult(ros::Duration(60.0)));
  EXPECT_EQ(GoalState::SUCCEEDED, client.getState().state_) << client.getState().getText();
  const double error = std::remainder(restingPose()[0] - target, 2 * M_PI);
  EXPECT_LE(std::fabs(error), goalTolerance) << error;
}

// Last: another node publishing a far-future /clock changes nothing of the simulator's time, so a goal
// still plays to its end (the simulator followed that /clock, and the goal ran out of time at once).
TEST(TrajectoryAction, AForeignClockLeavesGoalsPlaying)
{
  ros_test_support::MessageRecorder<rosgraph_msgs::Clock> clocks("/clock");
  ros_test_support::ChildProcess intruder({"rostopic", "pub", "-r", "1000", "/clock", "rosgraph_msgs/Clock",
                                           "{clock: {secs: 2000000000, nsecs: 0}}", "__name:=intruder"});
  // It is up and publishing once one of its messages has come here.
  ASSERT_TRUE(ros_test_support::waitUntil(
      [&] {
        for (const rosgraph_msgs::Clock& clock : clocks.messages())
          if (clock.clock.sec == 2000000000)
            return true;
        return false;
      },
      60.0))
      << intruder.standardError();
  Client client("/jaco/joint_trajectory_action", true);
  ASSERT_TRUE(client.waitForServer(ros::Duration(60.0))) << DemoWorld::output();
  const Pose at = restingPose();
  client.sendGoal(through({at, with(at, 0, at[0] + 0.2)}, 1.0));
  // On wall time: this process may follow the foreign /clock itself.
  ASSERT_TRUE(ros_test_support::waitUntil([&] { return client.getState().isDone(); }, 60.0));
  EXPECT_EQ(GoalState::SUCCEEDED, client.getState().state_) << client.getState().getText();
  intruder.signal(SIGINT);
  intruder.wait(20.0);
}

}  // namespace
