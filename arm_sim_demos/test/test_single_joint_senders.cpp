/*
 * Runs the position and velocity senders as child processes and checks the command they publish,
 * their log and their exit status. The fixture writes the arm description and holds the state that
 * a joint state source feeds to the program, which also serves as the base of the expected
 * command. A recorder on the command topic is the subscriber that a sender waits for, so tests
 * expecting a command create it before the program, except the one that checks this very wait.
 * Further tests cover refused input, the idle wait for a joint state and the logger name.
 */
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arm_doubles.h"
#include "ros_test_support/child_process.h"
#include "ros_test_support/message_recorder.h"
#include "ros_test_support/wait.h"

using arm_doubles::ARM_JOINTS;
using arm_doubles::GRIPPER_JOINTS;
using arm_doubles::JointStateSource;
using arm_doubles::Names;
using ros_test_support::ChildProcess;
using ros_test_support::ProgramResult;
using ros_test_support::contains;
using ros_test_support::runProgram;
using CommandRecorder = ros_test_support::MessageRecorder<sensor_msgs::JointState>;

namespace
{
// Polls the master's list of published topics, so a topic is found even while nobody subscribes to
// it. False means that it did not appear in time.
bool waitForAdvertised(const std::string& topic, double timeoutSeconds)
{
  return ros_test_support::waitUntil(
      [&] {
        ros::master::V_TopicInfo topics;
        ros::master::getTopics(topics);
        for (const ros::master::TopicInfo& info : topics)
          if (info.name == topic)
            return true;
        return false;
      },
      timeoutSeconds, std::chrono::milliseconds(20));
}

// The description's joints, gripper first, so a state index differs from the joint number.
Names stateJoints()
{
  // Arm joint n sits at index n + 3 and finger joint n at n - 6: joint 2 is entry 5, joint 6 is
  // entry 0.
  Names names(GRIPPER_JOINTS);
  names.insert(names.end(), ARM_JOINTS.begin(), ARM_JOINTS.end());
  return names;
}

// googletest builds a new fixture for each test, so a test may change `state` or `commandTopic`
// without touching the others.
class SingleJointSender : public testing::Test
{
protected:
  SingleJointSender() : state(arm_doubles::stateOf(stateJoints()))
  {
    arm_doubles::setArmDescription();
  }

  // The command a program published, waiting for it while the program runs.
  void expectCommand(ChildProcess& program, CommandRecorder& commands, const std::vector<double>& positions,
                     const std::vector<double>& velocities)
  {
    // A fatal failure in here returns only from this function; the calling test goes on with its
    // next line.
    ASSERT_TRUE(commands.waitForCount(1, 30.0)) << program.standardOutput() << program.standardError();
    // Latched: a subscriber that comes later gets the command as well.
    CommandRecorder late(commandTopic);
    // Checked before waiting for the exit: a latched message reaches a new subscriber only while
    // its publisher lives, which here means during the program's final pause.
    EXPECT_TRUE(late.waitForCount(1, 30.0));
    EXPECT_EQ(0, program.wait(60.0)) << program.standardOutput() << program.standardError();
    // Counted after the exit, so a second command sent during the pause would show up too.
    ASSERT_EQ(1u, commands.count());
    const sensor_msgs::JointState command = commands.messages()[0];
    // Apart from the target and the cleared velocities, the command must repeat the state, in the
    // state's joint order.
    EXPECT_EQ(state.name, command.name);
    EXPECT_EQ(state.header.frame_id, command.header.frame_id);
    EXPECT_EQ(positions, command.position);
    EXPECT_EQ(velocities, command.velocity);
    EXPECT_EQ(state.effort, command.effort);
  }

  sensor_msgs::JointState state;
  // Read by the helper for its late subscriber, so a test that uses another topic must assign it
  // here before calling expectCommand.
  std::string commandTopic = "/jaco/joint_control";
};

}  // namespace

TEST_F(SingleJointSender, PoseSenderSetsThePositionOfTheJointNumber)
{
  JointStateSource joints("/jaco/joint_state", state);
  CommandRecorder commands(commandTopic);
  ChildProcess program({ JOINT_POSE_SENDER, "2", "1.5" });
  std::vector<double> positions = state.position;
  // Entry 5 held 0.6 in the state, so the target is plainly a change.
  positions[3 + 2] = static_cast<float>(1.5);  // jaco_arm_2_joint
  // The source reports velocities 0 to 8; nine zeros prove that they were cleared and not passed
  // on.
  expectCommand(program, commands, positions, std::vector<double>(9, 0));
  EXPECT_TRUE(contains(program.standardOutput(), "Publishing on /jaco/joint_control")) << program.standardOutput();
}

TEST_F(SingleJointSender, TargetSenderSetsTheVelocityOnTheTopicsOfItsArguments)
{
  commandTopic = "/other/joint_control";
  JointStateSource joints("/other/joint_state", state);
  CommandRecorder commands(commandTopic);
  ChildProcess program({ JOINT_TARGET_SENDER, "6", "0.3", "/other/joint_state", commandTopic, "__name:=sender" });
  std::vector<double> velocities(9, 0);
  // The target is expected with float precision: 0.3 becomes about 0.300000012 as a double, which
  // the exact comparison tells apart from 0.3.
  velocities[0] = static_cast<float>(0.3);  // jaco_finger_joint_0
  const ros::WallTime start = ros::WallTime::now();
  expectCommand(program, commands, state.position, velocities);
  // The time is the behaviour: the program pauses 5 s after its command, all after `start`.
  EXPECT_GE((ros::WallTime::now() - start).toSec(), 5.0) << "the final pause";
}

TEST_F(SingleJointSender, ThreeArgumentsReadTheGivenStateTopicAndPublishOnTheDefault)
{
  JointStateSource joints("/other/joint_state", state);
  CommandRecorder commands(commandTopic);
  ChildProcess program({ JOINT_POSE_SENDER, "0", "word", "/other/joint_state" });
  std::vector<double> positions = state.position;
  // Joint 0 is entry 3, which held 0.4, so a command that left the position unchanged would fail.
  positions[3] = 0;  // no number reads as 0
  expectCommand(program, commands, positions, std::vector<double>(9, 0));
}

TEST_F(SingleJointSender, WaitsForASubscriberOfTheCommand)
{
  JointStateSource joints("/jaco/joint_state", state);
  // Started without a recorder on purpose, so that the program finds no subscriber for its
  // command.
  ChildProcess program({ JOINT_TARGET_SENDER, "1", "0.1" });
  // Once the command is advertised it waits for a subscriber, saying so each second:
  // said twice, it has waited a whole round without one.
  ASSERT_TRUE(waitForAdvertised(commandTopic, 30.0)) << program.standardOutput() << program.standardError();
  const std::string waiting = "JointTargetSender: Waiting for subscribers to " + commandTopic + "...";
  ASSERT_TRUE(ros_test_support::waitUntil(
      [&] {
        // Both searches run on one copy of the output, which keeps growing while the program runs.
        const std::string out = program.standardOutput();
        const std::string::size_type first = out.find(waiting);
        // The second search begins one character past the first hit, so a single message is not
        // counted twice.
        return first != std::string::npos && out.find(waiting, first + 1) != std::string::npos;
      },
      30.0))
      << program.standardOutput();
  // This subscription is what ends the program's wait.
  CommandRecorder commands(commandTopic);
  std::vector<double> velocities(9, 0);
  velocities[3 + 1] = static_cast<float>(0.1);
  expectCommand(program, commands, state.position, velocities);
  EXPECT_TRUE(contains(program.standardOutput(), "JointTargetSender: Waiting for subscribers to /jaco/joint_control..."))
      << program.standardOutput();
}

TEST_F(SingleJointSender, RefusesWhatItCannotCommand)
{
  // Names and positions stay complete here, so only the missing velocities can cause the refusal.
  sensor_msgs::JointState withoutVelocities = state;
  withoutVelocities.velocity.clear();
  sensor_msgs::JointState armOnly = arm_doubles::stateOf(ARM_JOINTS);
  const struct
  {
    const char* why;
    const char* program;
    std::vector<std::string> arguments;
    sensor_msgs::JointState state;
    std::string error;
  } cases[] = {
    { "one argument", JOINT_POSE_SENDER, { "2" }, state,
      "Not enough arguments, specify (1) joint number [0..8] and (2) target position. Optional: joint states topic "
      "name (3) to get state and (4) to publish on!" },
    { "one argument", JOINT_TARGET_SENDER, { "2" }, state, "and (2) target velocity. Optional" },
    { "a remapping as second argument", JOINT_POSE_SENDER, { "2", "__name:=sender" }, state, "Not enough arguments" },
    { "joint number past the description", JOINT_POSE_SENDER, { "9", "1" }, state, "Joint number 9" },
    { "negative joint number", JOINT_TARGET_SENDER, { "-1", "1" }, state, "Joint number -1" },
    { "state without the gripper", JOINT_POSE_SENDER, { "0", "1" }, armOnly,
      "Current state does not have all arm joint names." },
    { "state without velocities", JOINT_TARGET_SENDER, { "0", "1" }, withoutVelocities, "has no velocity" },
  };
  // One recorder spans all the cases. With a subscriber present, a program that wrongly accepted
  // its input would publish at once, and the count at the end would show it.
  CommandRecorder commands(commandTopic);
  for (const auto& c : cases)
  {
    JointStateSource joints("/jaco/joint_state", c.state);
    // The program's path comes first, then its arguments. A remapping such as `__name:=sender`
    // must not count as the target, so that case has to fail like a single argument.
    std::vector<std::string> argv = { c.program };
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ProgramResult result = runProgram(argv, 60.0);
    EXPECT_EQ(1, result.exitStatus) << c.why;
    EXPECT_TRUE(contains(result.err, c.error)) << c.why << ": " << result.err;
  }
  EXPECT_EQ(0u, commands.count());
}

// Seconds of processor time that process `pid` has used, from /proc.
double processorSeconds(pid_t pid)
{
  // The line holds the process name in parentheses, and the name may itself contain spaces or a
  // ')'. Splitting therefore starts after the last ')' and the space behind it.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // Past the name in parentheses, utime and stime are the 12th and 13th fields.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::vector<std::string> values{ std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>() };
  // Guards the two reads below; -1 stands for a line with too few fields.
  if (values.size() < 13)
    return -1;
  // Adds user and system time, both in clock ticks: at 100 ticks a second, 30 and 20 ticks make
  // 0.5 s.
  return (std::stod(values[11]) + std::stod(values[12])) / sysconf(_SC_CLK_TCK);
}

TEST_F(SingleJointSender, WaitsAsleepForAJointStateAndGivesUpWhenROSShutsDown)
{
  // A publisher that publishes nothing shows when the program has begun to wait.
  ros::NodeHandle node;
  // Must exist before the program starts, as its subscriber count is the sign that the program has
  // subscribed.
  ros::Publisher silent = node.advertise<sensor_msgs::JointState>("/nobody/joint_state", 1);
  ChildProcess program({ JOINT_POSE_SENDER, "0", "1.0", "/nobody/joint_state" });
  ASSERT_TRUE(ros_test_support::waitUntil([&] { return silent.getNumSubscribers() > 0; }, 30.0))
      << program.standardOutput() << program.standardError();
  // The span is the behaviour: the program goes on waiting through 2 s, and a wait that
  // spun would have used about all of that time (0.5 s is the margin).
  const double before = processorSeconds(program.pid());
  // Also proves that the program does not give up by itself while no state comes.
  EXPECT_TRUE(ros_test_support::holdsFor([&] { return program.running(); }, 2.0)) << program.standardError();
  // Only the difference counts, which leaves out the processor time spent on starting up.
  EXPECT_LT(processorSeconds(program.pid()) - before, 0.5);
  // The wait notes the interrupt, logs its error and only then shuts ROS down; the checks below
  // rely on that order, since the text has to get out before logging ends.
  program.signal(SIGINT);
  EXPECT_EQ(1, program.wait(30.0)) << program.standardOutput() << program.standardError();
  EXPECT_TRUE(contains(program.standardError(), "ROS shut down before a joint state arrived on /nobody/joint_state"))
      << program.standardError();
  EXPECT_FALSE(contains(program.standardOutput(), "Joint state received.")) << program.standardOutput();
}

// Needs neither the fixture nor a joint state source, because a lone joint number is refused for
// want of a target.
TEST(SingleJointSenderLog, LogsOnTheChannelOfItsPackage)
{
  // A named object, so it lives until the test ends and thus throughout the program's run.
  const ros_test_support::LoggerNamesShown shown;
  const ProgramResult result = runProgram({ JOINT_POSE_SENDER, "2" }, 60.0);
  EXPECT_TRUE(contains(result.err, "[ros.arm_sim_demos] Not enough arguments")) << result.err;
}
