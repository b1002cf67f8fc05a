// The launch file in force mode, as a user who studies torque control runs
// it: MotionDemoClient's goal turns joint 0 by 0.8 rad and closes the
// fingers by 0.4 rad; the arm joints that the goal holds stay put while
// joint 0 turns, joint 0 does not swing past its goal, and the fingers come
// to rest at their targets without chatter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <ros/ros.h>
#include <sensor_msgs/JointState.h>

#include <ros_test_support/child_process.h>
#include <ros_test_support/launched_system.h>
#include <ros_test_support/message_recorder.h>
#include <ros_test_support/wait.h>

namespace
{

const std::vector<std::string> kHeldJoints = {"jaco_arm_1_joint", "jaco_arm_2_joint", "jaco_arm_3_joint",
                                              "jaco_arm_4_joint", "jaco_arm_5_joint"};
const std::vector<std::string> kFingers = {"jaco_finger_joint_0", "jaco_finger_joint_2", "jaco_finger_joint_4"};

/// a - b wrapped into [-pi, pi].
double angleBetween(double a, double b)
{
  // The remainder lies within half a turn of zero, so readings on either side of the wrap compare
  // as close: 3.1 and -3.1 differ by 6.2, which comes out as about -0.083.
  return std::remainder(a - b, 2 * M_PI);
}

// Position of the joint in the message's name list; a joint that is not listed yields name.size(),
// so callers compare the result with the array they index.
size_t indexOf(const sensor_msgs::JointState& state, const std::string& joint)
{
  const auto at = std::find(state.name.begin(), state.name.end(), joint);
  return static_cast<size_t>(at - state.name.begin());
}

// Stamp of the newest recorded message in seconds, or 0.0 while nothing is recorded, as just after
// clear().
double stampOfLast(const ros_test_support::MessageRecorder<sensor_msgs::JointState>& states)
{
  const std::vector<sensor_msgs::JointState> all = states.messages();
  return all.empty() ? 0.0 : all.back().header.stamp.toSec();
}

TEST(ForceModeLaunch, MotionDemoClientMovesOnlyTheJointsItsGoalMoves)
{
  ros_test_support::LaunchedSystem launch(CATKIN_DEVEL_PREFIX, "arm_sim_bringup", "arm_sim.launch",
                                         {"perception:=false", "force_mode:=true"});
  ASSERT_TRUE(launch.waitForServices({"/gazebo/spawn_sdf_model"}, 120.0)) << launch.output();
  ros_test_support::MessageRecorder<sensor_msgs::JointState> states("/jaco/joint_state", 100000);
  ASSERT_TRUE(states.waitForCount(1, 60.0)) << launch.output();
  // Two seconds by the message stamps, not by the wall clock, let the arm settle before its pose
  // becomes the reference for every later comparison.
  const double settled = stampOfLast(states) + 2.0;
  ASSERT_TRUE(ros_test_support::waitUntil([&] { return stampOfLast(states) > settled; }, 60.0));
  const sensor_msgs::JointState start = states.messages().back();
  for (const std::string& joint : kHeldJoints)
    ASSERT_LT(indexOf(start, joint), start.position.size()) << joint;
  // Drops the settling phase, so that the messages judged below begin with the demo; the reference
  // pose was copied out before.
  states.clear();

  const ros_test_support::ProgramResult demo =
      ros_test_support::runProgram({CATKIN_DEVEL_PREFIX "/lib/arm_sim_demos/MotionDemoClient"}, 120.0);
  EXPECT_EQ(0, demo.exitStatus) << demo.out << demo.err;
  EXPECT_TRUE(ros_test_support::contains(demo.out + demo.err, "Action finished: SUCCEEDED")) << demo.out << demo.err;
  const double ended = stampOfLast(states);
  // The recording must run 3 s past the demo's end, because the finger check below skips the first
  // of these seconds and measures the rest.
  ASSERT_TRUE(ros_test_support::waitUntil([&] { return stampOfLast(states) > ended + 3.0; }, 60.0));
  const std::vector<sensor_msgs::JointState> played = states.messages();

  double heldMotion = 0, beyondGoal = 0;
  const size_t turned = indexOf(start, "jaco_arm_0_joint");
  for (const sensor_msgs::JointState& state : played)
  {
    for (const std::string& joint : kHeldJoints)
    {
      // The index comes from the reference message and is used on later ones, which relies on all
      // of them listing the joints in the same order.
      const size_t j = indexOf(start, joint);
      heldMotion = std::max(heldMotion, std::fabs(angleBetween(state.position[j], start.position[j])));
    }
    // Only overshoot counts, as the maximum starts at 0: a turn of 0.83 rad gives 0.03 and passes,
    // one of 0.86 gives 0.06 and fails.
    beyondGoal = std::max(beyondGoal, angleBetween(state.position[turned], start.position[turned]) - 0.8);
  }
  EXPECT_LT(heldMotion, 0.02) << "a joint that the goal holds moved";
  EXPECT_LT(beyondGoal, 0.05) << "joint 0 swung past its goal";

  // The last 2 s of simulated time: at rest.
  for (const std::string& finger : kFingers)
  {
    const size_t j = indexOf(start, finger);
    double squares = 0;
    size_t samples = 0;
    for (const sensor_msgs::JointState& state : played)
      if (state.header.stamp.toSec() > ended + 1.0)
      {
        // Squared, since chatter changes sign: velocities alternating between 0.05 and -0.05
        // average to 0, but their root mean square is 0.05.
        squares += state.velocity[j] * state.velocity[j];
        ++samples;
      }
    // Guards the division by the sample count below.
    ASSERT_GT(samples, 0u);
    EXPECT_LT(std::sqrt(squares / samples), 0.01) << finger << " chatters";
    EXPECT_NEAR(played.back().position[j], start.position[j] + 0.4, 0.02) << finger;
  }

  EXPECT_EQ(launch.stop(), 0) << launch.output();
}

}  // namespace
