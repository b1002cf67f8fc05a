// Velocity-mode goals played by the simple player on the jaco arm in the
// demo world: a goal the arm can follow ends succeeded, and no joint runs
// beyond the goal's path. Stepped at real time, as the launched simulator
// runs: the player's sleeps on simulated time wake within a millisecond or
// so of wall time, and the arm, driven by velocity alone, runs past a point
// it was not caught at, so far faster than real time it would miss its points.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <ros_test_support/log_capture.h>

#include "ArmExercise.h"

namespace
{

using namespace sim_joint_driver_test;

TEST(SimplePlayer, FollowableGoalsSucceedWithinTheirPath)
{
  ros_test_support::LogCapture log;
  ArmSimulation* sim = demoArm("simple");
  {
    ASSERT_TRUE(startClock(*sim));
    TrajectoryClient client("/jaco/joint_trajectory_action", true);
    ASSERT_TRUE(connectClient(*sim, client));
    sim->world().step(2000);
    sim->paceAtRealTime();

    const std::vector<double> home = currentPose(*sim);
    std::mt19937 random(5);
    for (int g = 0; g < 2; ++g)
    {
      SCOPED_TRACE(g);
      const std::vector<double> start = currentPose(*sim);
      const GoalOutcome outcome = playGoal(
          *sim, client, g == 0 ? demoClientGoal(start) : moveGoal(start, randomReachablePose(home, random), 1.5));
      EXPECT_EQ(outcome.state, actionlib::SimpleClientGoalState::SUCCEEDED) << log.dump();
      EXPECT_LT(outcome.overshoot, 0.02);
      EXPECT_LT(outcome.armError, 0.01);
    }
  }
  delete sim;
}

}  // namespace
