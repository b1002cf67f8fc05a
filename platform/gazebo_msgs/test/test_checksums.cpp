/*
 * Compares the MD5 sums generated into two simulator services with fixed literals, because ROS
 * refuses a service call whose two ends carry different sums.
 */
#include <gazebo_msgs/SetPhysicsProperties.h>
#include <gazebo_msgs/SpawnModel.h>
#include <gtest/gtest.h>

// The simulator's service clients check these sums.
TEST(GazeboMsgs, ChecksumsMatchThoseOfEveryPeer)
{
  using ros::service_traits::md5sum;
  EXPECT_STREQ("9ed9c82c96abe1a00c3e8cdaeee24413", md5sum<gazebo_msgs::SpawnModel>());
  // A request or response type reports the sum of its whole service, hence the equal literals.
  EXPECT_STREQ("9ed9c82c96abe1a00c3e8cdaeee24413", md5sum<gazebo_msgs::SpawnModelRequest>());
  EXPECT_STREQ("97e2057080558ce4730434b5fae75c91", md5sum<gazebo_msgs::SetPhysicsProperties>());
  EXPECT_STREQ("97e2057080558ce4730434b5fae75c91", md5sum<gazebo_msgs::SetPhysicsPropertiesResponse>());
}
