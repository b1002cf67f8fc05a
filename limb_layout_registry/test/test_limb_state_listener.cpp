#include <gtest/gtest.h>
#include <ros/ros.h>

#include <memory>
#include <string>
#include <vector>

#include "limb_layout_registry/LimbStateListener.h"
#include "ros_test_support/log_capture.h"
#include "ros_test_support/wait.h"

using limb_layout_registry::LimbLayoutRegistry;
using limb_layout_registry::LimbStateListener;
using ros_test_support::LogCapture;
namespace levels = ros::console::levels;

using Names = std::vector<std::string>;
using Angles = std::vector<float>;

namespace
{

// The order here is the order in which armAngles() is expected, whatever the order in a message.
const Names kArm = { "jaco_arm_0_joint", "jaco_arm_1_joint", "jaco_arm_2_joint",
                     "jaco_arm_3_joint", "jaco_arm_4_joint", "jaco_arm_5_joint" };
const Names kGripper = { "jaco_finger_joint_0", "jaco_finger_joint_2", "jaco_finger_joint_4" };

LimbLayoutRegistry jacoDescription()
{
  LimbLayoutRegistry arm("", false);
  arm.setValues("jaco_6_hand_limb", "", kArm, Names(), kGripper, Names(), Angles(6, 0.0f), Angles(3, 0.0f));
  return arm;
}

// The two lengths are not compared, so a test can build a message with fewer positions than names.
sensor_msgs::JointState jointState(const Names& names, const std::vector<double>& positions)
{
  sensor_msgs::JointState msg;
  msg.name = names;
  msg.position = positions;
  return msg;
}

// Serves the global callback queue until `condition` holds (false after 20 s).
template <typename Condition>
bool spinUntil(Condition condition)
{
  return ros_test_support::waitUntil(
      [&] {
        if (condition())
          return true;
        ros::spinOnce();
        return condition();
      },
      20.0);
}

}  // namespace

// A listener of the Jaco description on a topic of the test's own, fed by a publisher of the test.
class LimbStateListenerTest : public testing::Test
{
protected:
  void SetUp() override
  {
    const std::string topic = std::string("/joint_states_") + testing::UnitTest::GetInstance()->current_test_info()->name();
    publisher = node.advertise<sensor_msgs::JointState>(topic, 10);
    listener.reset(new LimbStateListener(jacoDescription(), node, topic));
    ASSERT_TRUE(ros_test_support::waitUntil([&] { return publisher.getNumSubscribers() > 0; }, 20.0));
    listener->setActive(true);
  }

  // Publishes and waits until the listener has processed the message.
  void deliver(const sensor_msgs::JointState& msg)
  {
    publisher.publish(msg);
    // A failed ASSERT leaves only this helper; the calling test is marked failed but runs on.
    ASSERT_TRUE(listener->waitForUpdate(10.0, 0.01));
  }

  // Members are destroyed in reverse order, so the listener goes before the publisher and the node
  // handle.
  ros::NodeHandle node;
  ros::Publisher publisher;
  std::unique_ptr<LimbStateListener> listener;
};

TEST_F(LimbStateListenerTest, InactiveListenerIgnoresMessagesAndRefusesToWait)
{
  listener->setActive(false);
  // A probe of the test on the same topic and queue: the subscriptions of one process to
  // a topic share its connection, which queues each message for all of them at once, so
  // once the probe's copy has been served, so has the listener's.
  bool probed = false;
  ros::Subscriber probe = node.subscribe<sensor_msgs::JointState>(
      publisher.getTopic(), 10,
      boost::function<void(const sensor_msgs::JointState::ConstPtr&)>(
          [&](const sensor_msgs::JointState::ConstPtr&) { probed = true; }));
  publisher.publish(jointState(kArm, { 1, 2, 3, 4, 5, 6 }));
  ASSERT_TRUE(spinUntil([&] { return probed; }));
  EXPECT_TRUE(listener->getLastUpdateTime().isZero());
  bool valid = true;
  EXPECT_TRUE(listener->armAngles(valid).empty());
  EXPECT_FALSE(valid);

  LogCapture capture;
  // The time is the behaviour: refused at once, not after the 5 s asked for (1 s for a loaded machine).
  const ros::WallTime start = ros::WallTime::now();
  EXPECT_FALSE(listener->waitForUpdate(5.0, 0.1));
  EXPECT_LT((ros::WallTime::now() - start).toSec(), 1.0);
  EXPECT_TRUE(capture.contains(levels::Error, "Called LimbStateListener::waitForUpdate() without calling "
                                              "LimbStateListener::setActive(true) first"));
}

TEST_F(LimbStateListenerTest, FullMessageInAnyOrderGivesBothGroupsInDescriptionOrder)
{
  // Values follow their names: 0.9 comes first but belongs to the third gripper joint, and the 7
  // of "other" must appear in neither group.
  deliver(jointState({ "jaco_finger_joint_4", "jaco_arm_5_joint", "other", "jaco_arm_4_joint", "jaco_arm_3_joint",
                       "jaco_finger_joint_2", "jaco_arm_2_joint", "jaco_arm_1_joint", "jaco_finger_joint_0",
                       "jaco_arm_0_joint" },
                     { 0.9, 0.6, 7, 0.5, 0.4, 0.8, 0.3, 0.2, 0.7, 0.1 }));
  bool armValid = false, gripperValid = false;
  EXPECT_EQ((Angles{ 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }), listener->armAngles(armValid));
  EXPECT_EQ((Angles{ 0.7f, 0.8f, 0.9f }), listener->gripperAngles(gripperValid));
  EXPECT_TRUE(armValid);
  EXPECT_TRUE(gripperValid);
}

TEST_F(LimbStateListenerTest, IncompleteGroupKeepsItsAnglesAndIsMarkedNotValid)
{
  Names all = kArm;
  all.insert(all.end(), kGripper.begin(), kGripper.end());
  deliver(jointState(all, { 1, 2, 3, 4, 5, 6, 7, 8, 9 }));

  // Drops jaco_finger_joint_4, leaving eight names for the eight positions below.
  Names armAndTwoFingers(all.begin(), all.end() - 1);
  deliver(jointState(armAndTwoFingers, { 11, 12, 13, 14, 15, 16, 17, 18 }));
  bool armValid = false, gripperValid = true;
  EXPECT_EQ((Angles{ 11, 12, 13, 14, 15, 16 }), listener->armAngles(armValid));
  // The 17 and 18 sent for two fingers are discarded: a group is replaced as a whole or not at
  // all.
  EXPECT_EQ((Angles{ 7, 8, 9 }), listener->gripperAngles(gripperValid));
  EXPECT_TRUE(armValid);
  EXPECT_FALSE(gripperValid);

  // The reverse case: the gripper is complete, while the arm's single value 21 must not replace
  // 11.
  deliver(jointState({ "jaco_finger_joint_2", "jaco_finger_joint_4", "jaco_finger_joint_0", "jaco_arm_0_joint" },
                     { 28, 29, 27, 21 }));
  EXPECT_EQ((Angles{ 11, 12, 13, 14, 15, 16 }), listener->armAngles(armValid));
  EXPECT_EQ((Angles{ 27, 28, 29 }), listener->gripperAngles(gripperValid));
  EXPECT_FALSE(armValid);
  EXPECT_TRUE(gripperValid);
}

TEST_F(LimbStateListenerTest, MissingPositionLeavesZeroAndMarksTheArmNotValid)
{
  LogCapture capture;
  // All six names are present, so the arm counts as found, but index 5 has no position and reads
  // 0.
  deliver(jointState(kArm, { 1, 2, 3, 4, 5 }));
  bool valid = true;
  EXPECT_EQ((Angles{ 1, 2, 3, 4, 5, 0 }), listener->armAngles(valid));
  EXPECT_FALSE(valid);
  EXPECT_TRUE(capture.contains(levels::Error, "Inconsistency: position size in message is 5< tying to index 5"));
  EXPECT_TRUE(capture.contains(levels::Warn, "Arm angles were not complete in the last joint state callback"));
}

TEST_F(LimbStateListenerTest, MessageWithoutCompleteGroupChangesNothing)
{
  deliver(jointState(kArm, { 1, 2, 3, 4, 5, 6 }));
  const ros::Time updated = listener->getLastUpdateTime();

  LogCapture capture;
  // Not sent through deliver(), because the update time must stay unchanged here; the logged
  // warning shows that the message was handled.
  publisher.publish(jointState({ "jaco_arm_0_joint" }, { 9 }));
  ASSERT_TRUE(spinUntil([&capture] {
    return capture.contains(levels::Warn, "Could not obtain indices of the arm joints in joint state, skipping it.");
  }));
  bool valid = false;
  EXPECT_EQ((Angles{ 1, 2, 3, 4, 5, 6 }), listener->armAngles(valid));
  EXPECT_TRUE(valid);
  EXPECT_EQ(updated, listener->getLastUpdateTime());
}

TEST_F(LimbStateListenerTest, WaitWithoutMessagesTimesOut)
{
  LogCapture capture;
  // The time is the behaviour: the 0.5 s asked for, and up to 4.5 s more on a loaded machine.
  const ros::WallTime start = ros::WallTime::now();
  EXPECT_FALSE(listener->waitForUpdate(0.5, 0.1));
  const double seconds = (ros::WallTime::now() - start).toSec();
  EXPECT_GE(seconds, 0.5);
  EXPECT_LT(seconds, 5.0);
  const size_t waits = capture.count(levels::Info, "LimbStateListener: Waiting...");
  // Waiting 0.5 s in steps of 0.1 s gives about five log lines; one either way allows for timing.
  EXPECT_GE(waits, 4u);
  EXPECT_LE(waits, 6u);
}

TEST_F(LimbStateListenerTest, ToStringListsBothGroups)
{
  LimbLayoutRegistry twoJoints("", false);
  twoJoints.setValues("palm", "", { "a1", "a2" }, Names(), { "g1" }, Names(), Angles(), Angles());
  LimbStateListener small(twoJoints, node, "/joint_states_two_joints");
  EXPECT_EQ("Arm (valid=0):  Gripper (valid=0): ", small.toString());

  small.setActive(true);
  // Calling the callback directly needs no publisher or spinning. The names are reversed, so a1 =
  // 0.5 is printed before a2 = 1, and without g1 the gripper stays empty and not valid.
  small.callback(jointState({ "a2", "a1" }, { 1, 0.5 }));
  EXPECT_EQ("Arm (valid=1): 0.5 / 1 /  Gripper (valid=0): ", small.toString());
}
