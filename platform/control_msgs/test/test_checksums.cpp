/*
 * Compares the MD5 sums generated into the trajectory action messages with fixed literals, and
 * pins the numbers of the result codes. ROS refuses a connection whose two ends carry different
 * sums, so a changed message definition shows up here.
 */
#include <control_msgs/FollowJointTrajectoryAction.h>
#include <control_msgs/JointTolerance.h>
#include <gtest/gtest.h>

// Real peers (trajectory controllers, clients) check these sums.
TEST(ControlMsgs, ChecksumsMatchThoseOfEveryPeer)
{
  using ros::message_traits::md5sum;
  EXPECT_STREQ("bc4f9b743838566551c0390c65f1a248", md5sum<control_msgs::FollowJointTrajectoryAction>());
  EXPECT_STREQ("69636787b6ecbde4d61d711979bc7ecb", md5sum<control_msgs::FollowJointTrajectoryGoal>());
  EXPECT_STREQ("493383b18409bfb604b4e26c676401d2", md5sum<control_msgs::FollowJointTrajectoryResult>());
  EXPECT_STREQ("f544fe9c16cf04547e135dd6063ff5be", md5sum<control_msgs::JointTolerance>());
}

// The result message carries its code as a plain number, so a renumbered constant would change
// what a peer reads.
TEST(ControlMsgs, ResultCodesInTheirOrder)
{
  EXPECT_EQ(0, control_msgs::FollowJointTrajectoryResult::SUCCESSFUL);
  EXPECT_EQ(-1, control_msgs::FollowJointTrajectoryResult::INVALID_GOAL);
  EXPECT_EQ(-2, control_msgs::FollowJointTrajectoryResult::INVALID_JOINTS);
  EXPECT_EQ(-3, control_msgs::FollowJointTrajectoryResult::OLD_HEADER_TIMESTAMP);
  EXPECT_EQ(-4, control_msgs::FollowJointTrajectoryResult::PATH_TOLERANCE_VIOLATED);
  EXPECT_EQ(-5, control_msgs::FollowJointTrajectoryResult::GOAL_TOLERANCE_VIOLATED);
}
