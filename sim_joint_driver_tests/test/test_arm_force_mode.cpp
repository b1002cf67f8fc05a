// The jaco arm in the demo world with its joints driven by force, as the
// shipped force-mode description sets it up: it holds its pose, and it
// follows the demo client's position-mode goal: the joints that the goal
// holds stay put while joint 0 turns, none goes beyond its goal, and the
// fingers come to rest at their targets without chatter.
#include <gtest/gtest.h>

#include <vector>

#include <ros_test_support/log_capture.h>

#include "ArmExercise.h"

namespace
{

using namespace sim_joint_driver_test;

TEST(ForceMode, HoldsThePoseAndFollowsTheDemoGoalFaithfully)
{
  ros_test_support::LogCapture log;
  ArmSimulation* sim = demoArm("force");
  {
    EXPECT_TRUE(log.contains(ros::console::levels::Info, "Gazebo using SetVelocity(): 0"));
    sim->world().step(2000);
    const HoldFigures held = measureHold(*sim, 3.0);
    for (size_t j = 0; j < kJacoArmJoints; ++j)
      EXPECT_LT(held.drift[j], 0.005) << kJacoJoints[j];

    ASSERT_TRUE(startClock(*sim));
    TrajectoryClient client("/jaco/joint_trajectory_action", true);
    ASSERT_TRUE(connectClient(*sim, client));
    // The demo client's goal, twice: joint 0 turns by 0.8 rad while the other arm joints are held, and the
    // fingers close by 0.4 rad; each goal is followed by a rest.
    for (int g = 0; g < 2; ++g)
    {
      const GoalOutcome outcome = playGoal(*sim, client, demoClientGoal(currentPose(*sim)));
      EXPECT_EQ(outcome.state, actionlib::SimpleClientGoalState::SUCCEEDED) << log.dump();
      EXPECT_GT(outcome.heldMotion, 0.0) << "joints 1 to 5 are held";
      EXPECT_LT(outcome.heldMotion, 0.02) << "a held joint moved: " << outcome.heldJoint;
      EXPECT_LT(outcome.overshoot, 0.05) << "beyond its goal: " << outcome.overshootJoint;
      const HoldFigures rest = measureHold(*sim, 2.0);
      for (size_t j = 0; j < kJacoJoints.size(); ++j)
      {
        EXPECT_LT(rest.drift[j], j < kJacoArmJoints ? 0.01 : 0.02) << kJacoJoints[j];
        if (j >= kJacoArmJoints)
        {
          EXPECT_LT(rest.rmsVelocity[j], 0.01) << kJacoJoints[j] << " chatters";
        }
      }
    }
  }
  delete sim;
}

}  // namespace
