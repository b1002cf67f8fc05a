// Each command-line program and node program against the whole system as
// the launch file starts it, with only its required arguments: once on its
// success path and once on its documented failure.
#include <gtest/gtest.h>

#include <sensor_msgs/JointState.h>

#include <cmath>
#include <string>
#include <vector>

#include <ros_test_support/message_recorder.h>
#include <ros_test_support/wait.h>

#include "demo_world.h"

using arm_sim_bringup_test::DemoWorld;
using arm_sim_bringup_test::program;
using ros_test_support::contains;
using ros_test_support::ProgramResult;
using ros_test_support::runProgram;

namespace
{

// The tests share this world and build on each other in the order they are written: the block b1
// of the first is needed by the second.
testing::Environment* const kWorld = testing::AddGlobalTestEnvironment(new DemoWorld());

// Both the exit status and the text are checked, because some programs exit with 0 even when they
// report a failure.
struct ProgramCase
{
  std::vector<std::string> argv;  // package, program, arguments
  int exitStatus;
  std::string printed;  // part of what it prints or logs
};

void expectOutcomes(const std::vector<ProgramCase>& cases)
{
  for (const ProgramCase& c : cases)
  {
    // The first two entries select the executable and the rest are passed on, so a case needs at
    // least two. {"sim_probe_kit", "mock_perceiver_cmd", "box", "0"} runs that program with "box"
    // and "0".
    std::vector<std::string> argv = {program(c.argv[0], c.argv[1])};
    argv.insert(argv.end(), c.argv.begin() + 2, c.argv.end());
    const ProgramResult result = runProgram(argv, 120.0);
    // Joined so that a case need not say which stream its text comes on.
    const std::string output = result.out + result.err;
    EXPECT_EQ(c.exitStatus, result.exitStatus) << c.argv[1] << "\n" << output;
    EXPECT_TRUE(contains(output, c.printed)) << c.argv[1] << ": no \"" << c.printed << "\" in\n" << output;
  }
}

// Makes a new recorder on each call, so that repeated calls follow the arm instead of returning an
// old state. Without a message it records a failure and returns an empty state.
sensor_msgs::JointState latestJointState()
{
  ros_test_support::MessageRecorder<sensor_msgs::JointState> states("/jaco/joint_state", 10);
  EXPECT_TRUE(states.waitForCount(1, 30.0));
  const std::vector<sensor_msgs::JointState> received = states.messages();
  return received.empty() ? sensor_msgs::JointState() : received.back();
}

// One joint's entry of one of the state's vectors (position, velocity).
double entryOf(const sensor_msgs::JointState& state, std::vector<double> sensor_msgs::JointState::*vector,
               const std::string& joint)
{
  const std::vector<double>& values = state.*vector;
  for (size_t i = 0; i < state.name.size() && i < values.size(); ++i)
    if (state.name[i] == joint)
      return values[i];
  // The NAN returned next makes every comparison false, so a missing joint can neither pass a
  // tolerance check nor end a wait for a low speed.
  ADD_FAILURE() << "no entry for " << joint;
  return NAN;
}

double velocityOf(const sensor_msgs::JointState& state, const std::string& joint)
{
  return entryOf(state, &sensor_msgs::JointState::velocity, joint);
}

TEST(SystemPrograms, ServiceProgramsSucceedWithOnlyTheirRequiredArguments)
{
  // The order matters: the last query finds b1 only because the dropper has just spawned it. The
  // number after "success: " differs in meaning: mock_perceiver_cmd prints 1 on success,
  // enroll_item_client prints 0.
  expectOutcomes({
      {{"sim_probe_kit", "mock_perceiver_cmd", "box", "0"}, 0, "success: 1"},
      {{"sim_world_reporters", "item_catalog_query", "box"}, 0, "name: box"},
      {{"percept_msgs_tools", "enroll_item_client", "sphere"}, 0, "success: 0"},
      {{"sim_probe_kit", "SimPhysicsTuner"}, 0, "Setting gazebo physics ode_slv_iters 50"},
      {{"sim_probe_kit", "block_dropper_node", "b1", "0.3", "0", "1.0", "0.04", "0.04", "0.04"}, 0, ", code 1"},
      {{"sim_world_reporters", "item_catalog_query", "b1"}, 0, "name: b1"},
  });
}

TEST(SystemPrograms, ServiceProgramsReportTheirDocumentedFailures)
{
  // Here b1 already exists from the previous test, so the same dropper call now prints code 0. It
  // still exits with 0, as does the call without arguments, and only the text tells these outcomes
  // apart.
  expectOutcomes({
      {{"sim_probe_kit", "mock_perceiver_cmd", "box"}, 1, "usage: "},
      // The recogniser answers after its retries: not found.
      {{"sim_probe_kit", "mock_perceiver_cmd", "ghost", "0"}, 1, "success: 0"},
      // Twice: a name that is no model is never kept for republishing.
      {{"sim_probe_kit", "mock_perceiver_cmd", "ghost", "1"}, 1, "success: 0"},
      {{"sim_probe_kit", "mock_perceiver_cmd", "ghost", "1"}, 1, "success: 0"},
      {{"sim_world_reporters", "item_catalog_query", "ghost"}, 1,
       "Failed to call service /sim_world_reporters/world/request_object, success flag: 0"},
      {{"percept_msgs_tools", "enroll_item_client", "ghost"}, 1, "success: 2"},
      {{"sim_probe_kit", "SimPhysicsTuner", "/no/such/service"}, 1, "Could not set physics properties."},
      {{"sim_probe_kit", "block_dropper_node", "b1", "0.3", "0", "1.0", "0.04", "0.04", "0.04"}, 0, ", code 0"},
      {{"sim_probe_kit", "block_dropper_node"}, 0, "Usage: "},
  });
}

TEST(SystemPrograms, MotionDemoClientPlaysItsGoalAndRefusesAStateWithoutTheGripper)
{
  expectOutcomes({{{"arm_sim_demos", "MotionDemoClient"}, 0, "Action finished: SUCCEEDED"}});

  sensor_msgs::JointState armOnly = latestJointState();
  // Keeps the first six entries of each array, which must be the arm's joints, and drops the
  // fingers behind them.
  armOnly.name.resize(6);
  armOnly.position.resize(6);
  armOnly.velocity.resize(6);
  armOnly.effort.resize(6);
  ros::NodeHandle node;
  // Latched, so the program, which subscribes only after this publish, still receives the state.
  // The publisher has to outlive the run below.
  ros::Publisher partial = node.advertise<sensor_msgs::JointState>("/test/arm_only_state", 1, true);
  partial.publish(armOnly);
  expectOutcomes({{{"arm_sim_demos", "MotionDemoClient", "/test/arm_only_state"}, 1,
                   "Current state does not have all arm joint names."}});
}

// Last: the arm turns its base until it is put back.
TEST(SystemPrograms, JointTargetSenderTurnsTheFirstJoint)
{
  const std::string joint = "jaco_arm_0_joint";
  const sensor_msgs::JointState before = latestJointState();
  // The joint must be nearly at rest first, or the speed measured later could not be put down to
  // the sender.
  EXPECT_NEAR(0.0, velocityOf(before, joint), 0.1);

  expectOutcomes({{{"arm_sim_demos", "JointTargetSender", "0", "-1.5"}, 0, "Publishing on /jaco/joint_control"},
                  {{"arm_sim_demos", "JointTargetSender", "0"}, 1, "Not enough arguments"}});
  // Read after the sender has exited: the commanded speed persists, and the call with too few
  // arguments did not change it.
  EXPECT_NEAR(-1.5, velocityOf(latestJointState(), joint), 0.2);

  // Back where it was, held by position.
  const std::string start = std::to_string(entryOf(before, &sensor_msgs::JointState::position, joint));
  expectOutcomes({{{"arm_sim_demos", "JointPoseSender", "0", start}, 0, "Publishing on /jaco/joint_control"}});
  // Each poll takes a new joint state. The wait ends when the joint has slowed below 0.05; the
  // position reached is not compared.
  EXPECT_TRUE(ros_test_support::waitUntil(
      [&] { return std::fabs(velocityOf(latestJointState(), joint)) < 0.05; }, 30.0));
}

}  // namespace
