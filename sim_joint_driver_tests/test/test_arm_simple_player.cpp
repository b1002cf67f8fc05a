// Velocity-mode goals played by the simple player on the jaco arm in the
// demo world. Stepped at real time, as the launched simulator runs, a goal
// the arm can follow ends succeeded and no joint runs beyond the goal's
// path. Stepped as fast as it can, the player's sleeps on simulated time
// wake late (roscpp looks at the clock about once a millisecond of wall
// time), and the arm passes points before the player looks: it is stopped
// and brought back, not left running on with its velocity to the deadline.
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

    const std::vector<double> home = currentPose(*sim);
    std::mt19937 random(5);
    struct Run
    {
      bool paced;
      double overshoot, armError;
    };
    for (const Run& run : { Run{ false, 0.1, 0.01 }, Run{ true, 0.02, 0.01 } })
    {
      sim->paceAtRealTime(run.paced);
      // Back to the initial pose, the demo client's goal from there (it closes the fingers further), a random move.
      for (int g = 0; g < 3; ++g)
      {
        SCOPED_TRACE(std::string(run.paced ? "paced" : "unpaced") + ", goal " + std::to_string(g));
        const std::vector<double> start = currentPose(*sim);
        const control_msgs::FollowJointTrajectoryGoal goal =
            g == 0 ? moveGoal(start, home, 1.5) :
                     g == 1 ? demoClientGoal(start) : moveGoal(start, randomReachablePose(home, random), 1.5);
        const GoalOutcome outcome = playGoal(*sim, client, goal);
        EXPECT_EQ(outcome.state, actionlib::SimpleClientGoalState::SUCCEEDED) << log.dump();
        EXPECT_LT(outcome.overshoot, run.overshoot);
        EXPECT_LT(outcome.armError, run.armError);
      }
    }
  }
  delete sim;
}

}  // namespace
