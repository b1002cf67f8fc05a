// The jaco arm in the demo world under its joint plugins: it holds its
// initial pose, reaches position and velocity targets set on the shared
// controller, follows joint commands from the topic and publishes its
// joint states every step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <numeric_toolbox/MathFunctions.h>
#include <ros/ros.h>
#include <ros_test_support/log_capture.h>
#include <ros_test_support/message_recorder.h>
#include <ros_test_support/wait.h>
#include <sensor_msgs/JointState.h>

#include "ArmSimulation.h"
#include "JointCommandTable.h"

namespace
{

using sim_joint_driver_test::ArmSimulation;
using sim_joint_driver_test::CommandCase;
using sim_joint_driver_test::jointCommand;

const std::vector<std::string> kArmJoints = {"jaco_arm_0_joint", "jaco_arm_1_joint", "jaco_arm_2_joint",
                                             "jaco_arm_3_joint", "jaco_arm_4_joint", "jaco_arm_5_joint"};
const std::vector<std::string> kFingerJoints = {"jaco_finger_joint_0", "jaco_finger_joint_2",
                                                "jaco_finger_joint_4"};
// The arm description's initial pose, wrapped into [-PI, PI].
const std::vector<double> kInitialArmPose = {4.5532045 - 2 * M_PI, 4.550687 - 2 * M_PI, 0.7038534,
                                             5.4655337 - 2 * M_PI, 1.506298,           3.135861};

std::string key(const std::string& joint)
{
  return "jaco::" + joint;
}

class ArmControl : public ::testing::Test
{
protected:
  static void SetUpTestCase()
  {
    log_ = new ros_test_support::LogCapture();
    sim_ = new ArmSimulation(ArmSimulation::demoWorld(), [] {
      gazebo_ros_api::testing::setParameter("/preserve_original_angles", "jaco_arm_5_joint");
    });
  }

  // The capture goes first: it cannot outlive the ROS shutdown that ends the world.
  static void TearDownTestCase()
  {
    delete log_;
    delete sim_;
  }

  double position(const std::string& joint) { return sim_->joint("jaco", joint)->Position(0); }

  void holdWhereItIs() { sim_joint_driver_test::holdWhereItIs(*sim_); }

  static ros_test_support::LogCapture* log_;
  static ArmSimulation* sim_;
};

ros_test_support::LogCapture* ArmControl::log_ = nullptr;
ArmSimulation* ArmControl::sim_ = nullptr;

TEST_F(ArmControl, AllPluginsLoadAndShareOneController)
{
  EXPECT_TRUE(log_->contains(ros::console::levels::Info, "SimJointDriver loaded.")) << log_->dump();
  EXPECT_FALSE(log_->contains(ros::console::levels::Fatal, "")) << log_->dump();
  EXPECT_FALSE(log_->contains(ros::console::levels::Error, "")) << log_->dump();
  auto controller = sim_->controller("jaco");
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->GetJoints().size(), 9u);
  EXPECT_EQ(controller->GetVelocityPIDs().size(), 9u);
}

TEST_F(ArmControl, EachPackageLogsOnItsOwnChannel)
{
  for (const std::string package : {"sim_joint_driver", "motion_playback", "limb_layout_registry", "gazebo_ros_api"})
    EXPECT_EQ(std::vector<std::string>{"ros." + package}, ros_test_support::loggersOf(package));
}

TEST_F(ArmControl, HoldsTheInitialPose)
{
  const gazebo::physics::LinkPtr hand = sim_->world().model("jaco")->GetLink("jaco_6_hand_limb");
  for (size_t i = 0; i < kArmJoints.size(); ++i)
    EXPECT_NEAR(position(kArmJoints[i]), kInitialArmPose[i], 1e-6) << kArmJoints[i];
  const ignition::math::Vector3d handStart = hand->WorldPose().Pos();

  sim_->world().step(5000);

  for (size_t i = 0; i < kArmJoints.size(); ++i)
    EXPECT_NEAR(position(kArmJoints[i]), kInitialArmPose[i], 0.01) << kArmJoints[i];
  // Fingers are held to the trajectory server's finger tolerance.
  for (const std::string& finger : kFingerJoints)
    EXPECT_NEAR(position(finger), 0.0, 0.03) << finger;
  EXPECT_LT((hand->WorldPose().Pos() - handStart).Length(), 0.01);
}

TEST_F(ArmControl, ReachesPositionAndVelocityTargets)
{
  holdWhereItIs();
  auto controller = sim_->controller("jaco");
  {
    auto lock = controller->GetLock();
    // Outside the limits by a whole turn: moved into [-2.6, 2.6] before the error is taken.
    EXPECT_TRUE(controller->SetPositionTarget(key("jaco_arm_2_joint"), 1.2 + 2 * M_PI));
    EXPECT_TRUE(controller->SetPositionTarget(key("jaco_finger_joint_0"), 0.8));
    // Beyond the joint's velocity limit of 1.5: driven at the limit.
    EXPECT_TRUE(controller->SetVelocityTarget(key("jaco_arm_0_joint"), 2.0));
  }
  const double shoulderStart = position("jaco_arm_0_joint");
  EXPECT_TRUE(sim_->stepUntil(
      [&] {
        return std::fabs(position("jaco_arm_2_joint") - 1.2) < 0.01 &&
               std::fabs(position("jaco_finger_joint_0") - 0.8) < 0.01;
      },
      5.0))
      << position("jaco_arm_2_joint") << " " << position("jaco_finger_joint_0");
  EXPECT_NEAR(sim_->joint("jaco", "jaco_arm_0_joint")->GetVelocity(0), 1.5, 0.05);
  EXPECT_GT(position("jaco_arm_0_joint") - shoulderStart, 0.5);
}

TEST_F(ArmControl, JointCommandOnTheTopicMovesTheJoint)
{
  holdWhereItIs();
  ros::NodeHandle node;
  ros::Publisher publisher = sim_joint_driver_test::commandPublisher(node);
  ASSERT_EQ(publisher.getNumSubscribers(), 1u);

  sensor_msgs::JointState command;
  command.name = {"jaco_arm_4_joint", "no_such_joint"};
  command.position = {0.4, 1.0};
  publisher.publish(command);
  // Stepped once the command is applied: otherwise how far the arm moves here, and so
  // where the next tests start, would depend on how soon ROS's callback thread runs.
  auto controller = sim_->controller("jaco");
  ASSERT_TRUE(ros_test_support::waitUntil(
      [&] { return sim_joint_driver_test::hasTargets(controller->GetPositions(), {{"jaco_arm_4_joint", 0.4}}); },
      20.0));
  EXPECT_TRUE(sim_->stepUntil([&] { return std::fabs(position("jaco_arm_4_joint") - 0.4) < 0.01; }, 10.0))
      << position("jaco_arm_4_joint");
  EXPECT_TRUE(log_->contains(ros::console::levels::Error, "Joint name no_such_joint not found as robot joint"));

  // A velocity without a position: driven at that velocity.
  command.name = {"jaco_arm_3_joint"};
  command.position.clear();
  command.velocity = {-0.6};
  publisher.publish(command);
  ASSERT_TRUE(ros_test_support::waitUntil(
      [&] { return sim_joint_driver_test::hasTargets(controller->GetVelocities(), {{"jaco_arm_3_joint", -0.6}}); },
      20.0));
  EXPECT_TRUE(sim_->stepUntil(
      [&] { return std::fabs(sim_->joint("jaco", "jaco_arm_3_joint")->GetVelocity(0) + 0.6) < 0.05; }, 10.0));
}

TEST_F(ArmControl, JointCommandsAreAppliedWholeOrRefused)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  sensor_msgs::JointState manyUnknown;
  for (int i = 0; i < 100000; ++i)
    manyUnknown.name.push_back("no_joint_" + std::to_string(i));
  manyUnknown.position.assign(manyUnknown.name.size(), 0.0);
  manyUnknown.name.push_back("jaco_arm_4_joint");
  manyUnknown.position.push_back(0.3);
  // Over the bytes the command queue holds: 8.5 million positions, the first for a joint.
  sensor_msgs::JointState oversized = jointCommand({"jaco_arm_4_joint"}, {0.9});
  oversized.position.resize(8500000, 0.0);
  // Three one-finger commands back to back, three times: the last of each finger stands.
  std::vector<sensor_msgs::JointState> burst;
  for (double round : {0.1, 0.2, 0.3})
    for (int finger = 0; finger < 3; ++finger)
      burst.push_back(jointCommand({kFingerJoints[finger]}, {round * (finger + 1)}));

  const std::vector<CommandCase> cases = {
    {"a NaN velocity", {jointCommand({"jaco_arm_4_joint"}, {}, {nan})},
     "command for joint jaco_arm_4_joint refused", {}, {"jaco_arm_4_joint"}},
    {"an infinite velocity", {jointCommand({"jaco_arm_2_joint"}, {}, {inf})},
     "command for joint jaco_arm_2_joint refused", {}, {"jaco_arm_2_joint"}},
    {"a position beyond float range", {jointCommand({"jaco_arm_4_joint"}, {-1e300})},
     "command for joint jaco_arm_4_joint refused", {}, {"jaco_arm_4_joint"}},
    {"an infinite position, on the shoulder that carries the arm", {jointCommand({"jaco_arm_1_joint"}, {inf})},
     "command for joint jaco_arm_1_joint refused", {}, {"jaco_arm_1_joint"}},
    {"a NaN position with a good velocity, beside a good entry",
     {jointCommand({"jaco_arm_4_joint", "jaco_finger_joint_0"}, {nan, 0.5}, {0.2, 0.0})},
     "command for joint jaco_arm_4_joint refused", {{"jaco_finger_joint_0", 0.5}}, {"jaco_arm_4_joint"}},
    {"10^5 names that are no joints, and one that is", {manyUnknown},
     "100000 joint names not found as robot joints, the first: no_joint_0, no_joint_1, no_joint_2, no_joint_3, "
     "no_joint_4, ...",
     {{"jaco_arm_4_joint", 0.3}}, {}},
    {"a command of 68 MB", {oversized}, "joint command of 68000052 bytes refused, larger than the 67108864 bytes",
     {}, {"jaco_arm_4_joint"}},
    {"a burst of nine", burst, "", {{kFingerJoints[0], 0.3}, {kFingerJoints[1], 0.6}, {kFingerJoints[2], 0.9}}, {}},
    // Runs into the finger's upper limit of 1.3 rad and is held there.
    {"a velocity without a position", {jointCommand({"jaco_finger_joint_2"}, {}, {0.5})}, "",
     {{"jaco_finger_joint_2", 1.3}}, {}},
    {"positions after a velocity", {jointCommand(kFingerJoints, {0.0, 0.0, 0.0})}, "",
     {{kFingerJoints[0], 0.0}, {kFingerJoints[1], 0.0}, {kFingerJoints[2], 0.0}}, {}},
  };

  ros::NodeHandle node;
  ros::Publisher publisher = sim_joint_driver_test::commandPublisher(node);
  ASSERT_EQ(publisher.getNumSubscribers(), 1u);
  for (const CommandCase& c : cases)
    sim_joint_driver_test::runCommandCase(*sim_, publisher, c);
}

TEST_F(ArmControl, PublishesCappedJointStatesEveryStep)
{
  // Two continuous joints a little past PI; only the one not named in
  // preserve_original_angles is published capped.
  auto controller = sim_->controller("jaco");
  {
    auto lock = controller->GetLock();
    controller->Reset();
    for (const char* joint : {"jaco_arm_3_joint", "jaco_arm_5_joint"})
    {
      controller->SetJointPosition(key(joint), 4.0, 0);
      controller->SetPositionTarget(key(joint), 4.0);
    }
  }
  ros_test_support::MessageRecorder<sensor_msgs::JointState> states("/joints_in_gazebo");
  ASSERT_TRUE(states.waitForPublisher(20.0));
  sim_->world().step(1);  // the teleported joints settle in one step
  ASSERT_TRUE(states.waitForCount(1, 20.0));
  states.clear();
  sim_->world().step(50);
  ASSERT_TRUE(sim_->stepBehind(states));
  EXPECT_EQ(states.count(), 51u) << "one joint state a step";

  const sensor_msgs::JointState last = states.messages().back();
  EXPECT_EQ(last.header.frame_id, "world");
  std::map<std::string, double> published;
  ASSERT_EQ(last.name.size(), 9u);
  ASSERT_EQ(last.position.size(), 9u);
  ASSERT_EQ(last.velocity.size(), 9u);
  ASSERT_EQ(last.effort.size(), 9u);
  for (size_t i = 0; i < last.name.size(); ++i)
    published[last.name[i]] = last.position[i];
  EXPECT_NEAR(published["jaco_arm_3_joint"], 4.0 - 2 * M_PI, 0.01);
  EXPECT_NEAR(published["jaco_arm_5_joint"], 4.0, 0.01);
  for (const auto& entry : published)
  {
    if (entry.first != "jaco_arm_5_joint")
    {
      EXPECT_NEAR(entry.second, numeric_toolbox::MathFunctions::capToPI(position(entry.first)), 0.01) << entry.first;
    }
  }
}

}  // namespace
