// A FollowJointTrajectory goal from a real action client, played by the
// trajectory server plugin (position mode) on the jaco arm in the demo
// world. ROS runs on simulated time, as in the launch file, so that the play
// thread's timing and the arm's motion share one clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <actionlib/client/simple_action_client.h>
#include <control_msgs/FollowJointTrajectoryAction.h>
#include <numeric_toolbox/MathFunctions.h>
#include <ros/ros.h>
#include <ros_test_support/log_capture.h>

#include "ArmSimulation.h"

namespace
{

using sim_joint_driver_test::ArmSimulation;
typedef actionlib::SimpleActionClient<control_msgs::FollowJointTrajectoryAction> TrajectoryClient;

const std::vector<std::string> kJoints = {"jaco_arm_0_joint",    "jaco_arm_1_joint",    "jaco_arm_2_joint",
                                          "jaco_arm_3_joint",    "jaco_arm_4_joint",    "jaco_arm_5_joint",
                                          "jaco_finger_joint_0", "jaco_finger_joint_2", "jaco_finger_joint_4"};

trajectory_msgs::JointTrajectoryPoint point(const std::vector<double>& positions, double seconds)
{
  trajectory_msgs::JointTrajectoryPoint p;
  p.positions = positions;
  p.velocities.assign(positions.size(), 0.0);
  p.time_from_start = ros::Duration(seconds);
  return p;
}

class TrajectoryGoal : public ::testing::Test
{
protected:
  static void SetUpTestCase()
  {
    log_ = new ros_test_support::LogCapture();
    sim_ = new ArmSimulation(ArmSimulation::demoWorld(), [] {
      gazebo_ros_api::testing::setParameter("/use_sim_time", "true");
      gazebo_ros_api::testing::setParameter("/jaco/action_topic", "/jaco/joint_trajectory_action");
    });
  }

  static void TearDownTestCase()
  {
    delete log_;
    delete sim_;
  }

  std::vector<double> currentPose()
  {
    std::vector<double> pose;
    for (const std::string& joint : kJoints)
      pose.push_back(numeric_toolbox::MathFunctions::capToPI(sim_->joint("jaco", joint)->Position(0)));
    return pose;
  }

  static ros_test_support::LogCapture* log_;
  static ArmSimulation* sim_;
};

ros_test_support::LogCapture* TrajectoryGoal::log_ = nullptr;
ArmSimulation* TrajectoryGoal::sim_ = nullptr;

TEST_F(TrajectoryGoal, IsPlayedToSuccessWithTheArmAtTheLastPoint)
{
  // The action client waits for a valid time: the first /clock message.
  ASSERT_TRUE(sim_->stepUntil([] { return !ros::Time::now().isZero(); }, 1000.0));
  TrajectoryClient client("/jaco/joint_trajectory_action", true);
  ASSERT_TRUE(sim_->stepUntil([&] { return client.isServerConnected(); }, 1000.0));
  sim_->world().step(200);  // the plugin's timer has copied a settled state by now

  const std::vector<double> start = currentPose();
  std::vector<double> middle = start;
  middle[2] += 0.3;  // elbow
  middle[4] -= 0.3;  // wrist
  middle[6] += 0.4;  // a finger
  std::vector<double> end = middle;
  end[0] += 0.4;  // shoulder turn
  end[2] += 0.2;

  control_msgs::FollowJointTrajectoryGoal goal;
  goal.trajectory.joint_names = kJoints;
  goal.trajectory.points = {point(start, 0.0), point(middle, 1.0), point(end, 2.0)};
  client.sendGoal(goal);

  const bool done = sim_->stepUntil([&] { return client.getState().isDone(); }, 1000.0);
  if (!done)
  {
    // The play thread sleeps on simulated time: step until it has ended, or the world cannot go.
    client.cancelGoal();
    sim_->stepUntil([&] { return client.getState().isDone(); }, 1000.0);
  }
  ASSERT_TRUE(done) << log_->dump();
  EXPECT_EQ(client.getState(), actionlib::SimpleClientGoalState::SUCCEEDED) << client.getState().toString();

  // Held at the last point once the goal has ended.
  sim_->world().step(1000);
  const std::vector<double> reached = currentPose();
  for (size_t i = 0; i < kJoints.size(); ++i)
    EXPECT_NEAR(numeric_toolbox::MathFunctions::angleDistance(end[i], reached[i]), 0.0, i < 6 ? 0.02 : 0.04)
        << kJoints[i];
}

}  // namespace

namespace
{

// Last of this binary: the world goes while a long goal plays and nothing
// steps any more, as when the simulator shuts down (its physics thread stops
// before the plugins go). The simulated clock stands still, yet the
// trajectory server's play thread must end; a hang here shows as a timeout.
TEST_F(TrajectoryGoal, WorldGoesWhileAGoalPlaysOnAStoppedClock)
{
  TrajectoryClient client("/jaco/joint_trajectory_action", true);
  ASSERT_TRUE(sim_->stepUntil([&] { return client.isServerConnected(); }, 1000.0));
  const std::vector<double> start = currentPose();
  std::vector<double> far = start;
  far[2] += 0.5;

  control_msgs::FollowJointTrajectoryGoal goal;
  goal.trajectory.joint_names = kJoints;
  goal.trajectory.points = { point(start, 0.0), point(far, 500.0) };
  client.sendGoal(goal);
  ASSERT_TRUE(sim_->stepUntil([&] { return client.getState() == actionlib::SimpleClientGoalState::ACTIVE; }, 10.0))
      << client.getState().toString();

  // The time is the behaviour: a play thread left sleeping on the stopped clock would hold
  // the world's end for ever; 30 s is the margin for a loaded machine.
  const ros::WallTime before = ros::WallTime::now();
  delete sim_;
  sim_ = nullptr;
  EXPECT_LT((ros::WallTime::now() - before).toSec(), 30.0);
}

}  // namespace
