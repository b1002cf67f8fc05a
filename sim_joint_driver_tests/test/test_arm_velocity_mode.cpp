// The jaco arm in the demo world in velocity mode, the joint plugins'
// default, on simulated time as the launch file runs it: held, it is still;
// its joint states carry the time of their step; velocity-mode goals played
// by the online player succeed in about their time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <ros/ros.h>
#include <ros_test_support/log_capture.h>
#include <ros_test_support/message_recorder.h>
#include <sensor_msgs/JointState.h>

#include "ArmExercise.h"

namespace
{

using namespace sim_joint_driver_test;

class VelocityMode : public ::testing::Test
{
protected:
  static void SetUpTestCase()
  {
    log_ = new ros_test_support::LogCapture();
    sim_ = demoArm("velocity");
  }

  static void TearDownTestCase()
  {
    delete log_;
    delete sim_;
  }

  static ros_test_support::LogCapture* log_;
  static ArmSimulation* sim_;
};

ros_test_support::LogCapture* VelocityMode::log_ = nullptr;
ArmSimulation* VelocityMode::sim_ = nullptr;

TEST_F(VelocityMode, HeldArmIsStill)
{
  sim_->world().step(2000);
  const HoldFigures held = measureHold(*sim_, 5.0);
  for (size_t j = 0; j < kJacoJoints.size(); ++j)
  {
    SCOPED_TRACE(kJacoJoints[j]);
    if (j < kJacoArmJoints)
    {
      EXPECT_LT(held.drift[j], 0.001);
      EXPECT_LT(held.rmsVelocity[j], 0.002);
    }
    else
    {
      // At their lower limit, 0, without chatter.
      EXPECT_LT(held.drift[j], 0.005);
      EXPECT_LT(held.maxVelocity[j], 0.01);
    }
  }
}

TEST_F(VelocityMode, JointStatesCarryTheTimeOfTheirStep)
{
  ros_test_support::MessageRecorder<sensor_msgs::JointState> states("/joints_in_gazebo");
  ASSERT_TRUE(states.waitForPublisher(20.0));
  sim_->world().step(1);
  ASSERT_TRUE(states.waitForCount(1, 20.0));
  states.clear();
  const double firstStep = sim_->world().simTime();
  sim_->world().step(1000);
  // ROS time in the simulator's process is that of the last step.
  EXPECT_NEAR(ros::Time::now().toSec(), sim_->world().simTime() - 0.001, 1e-9);
  ASSERT_TRUE(sim_->stepBehind(states));
  const std::vector<sensor_msgs::JointState> messages = states.messages();
  ASSERT_EQ(messages.size(), 1001u) << "one joint state a step";
  EXPECT_NEAR(messages.front().header.stamp.toSec(), firstStep, 1e-9);
  for (size_t i = 1; i < messages.size(); ++i)
    ASSERT_EQ((messages[i].header.stamp - messages[i - 1].header.stamp).toNSec(), 1000000) << i;
}

TEST_F(VelocityMode, OnlinePlayerGoalsSucceedInAboutTheirTime)
{
  ASSERT_TRUE(startClock(*sim_));
  TrajectoryClient client("/jaco/joint_trajectory_action", true);
  ASSERT_TRUE(connectClient(*sim_, client));
  sim_->world().step(200);

  const std::vector<double> home = currentPose(*sim_);
  std::mt19937 random(3);
  for (int g = 0; g < 3; ++g)
  {
    SCOPED_TRACE(g);
    const std::vector<double> start = currentPose(*sim_);
    const GoalOutcome outcome = playGoal(
        *sim_, client, g == 0 ? demoClientGoal(start) : moveGoal(start, randomReachablePose(home, random), 1.5));
    ASSERT_EQ(outcome.state, actionlib::SimpleClientGoalState::SUCCEEDED) << log_->dump();
    EXPECT_LE(outcome.duration, 1.5 * outcome.nominal);
    EXPECT_LT(outcome.armError, 0.01);
    EXPECT_LT(outcome.fingerError, 0.03);
    sim_->world().step(200);
  }
}

}  // namespace
