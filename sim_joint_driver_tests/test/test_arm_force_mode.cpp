// The jaco arm in the demo world with its joints driven by force, as the
// shipped force-mode description sets it up: it holds its pose and follows a
// position-mode goal.
#include <gtest/gtest.h>

#include <vector>

#include <ros_test_support/log_capture.h>

#include "ArmExercise.h"

namespace
{

using namespace sim_joint_driver_test;

TEST(ForceMode, HoldsThePoseAndFollowsAPositionGoal)
{
  ros_test_support::LogCapture log;
  ArmSimulation* sim = demoArm("force");
  {
    EXPECT_TRUE(log.contains(ros::console::levels::Info, "Gazebo using SetVelocity(): 0"));
    sim->world().step(2000);
    const HoldFigures held = measureHold(*sim, 3.0);
    for (size_t j = 0; j < kJacoArmJoints; ++j)
      EXPECT_LT(held.drift[j], 0.01) << kJacoJoints[j];

    ASSERT_TRUE(startClock(*sim));
    TrajectoryClient client("/jaco/joint_trajectory_action", true);
    ASSERT_TRUE(connectClient(*sim, client));
    const GoalOutcome outcome = playGoal(*sim, client, demoClientGoal(currentPose(*sim)));
    EXPECT_EQ(outcome.state, actionlib::SimpleClientGoalState::SUCCEEDED) << log.dump();
    EXPECT_LT(outcome.armError, 0.01);
  }
  delete sim;
}

}  // namespace
