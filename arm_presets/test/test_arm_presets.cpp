/*
 * Exercises the presets through the registry's public interface: first that an object stays empty
 * until loadDefaults() is called, then the limit getters, the precedence of parameters, and
 * copying. Objects built with false as the second argument do not load parameters, so their
 * namespace is a mere placeholder. The parameter test writes to the parameter server and therefore
 * needs a running master.
 */
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <string>
#include <vector>

#include "arm_presets/ArmPresets.h"
#include "ros_test_support/log_capture.h"

using Names = std::vector<std::string>;
using Values = std::vector<float>;

TEST(ArmPresets, PresetsReachTheMembersOnlyThroughLoadDefaults)
{
  ArmPresets presets("unused_presets_namespace", false);
  EXPECT_TRUE(presets.hasDefaults());
  // hasDefaults() only announces that presets exist; the joint list stays empty until they are
  // loaded.
  EXPECT_EQ(0, presets.numArmJoints());

  ASSERT_TRUE(presets.loadDefaults());
  EXPECT_EQ(6, presets.numArmJoints());
  EXPECT_EQ(3, presets.numGripperJoints());
  EXPECT_EQ(14u, presets.getArmLinks().size());
  EXPECT_EQ(10u, presets.getGripperLinks().size());
  EXPECT_EQ("jaco_6_hand_limb", presets.getPalmLink());
  EXPECT_EQ("jaco_6_hand_limb", presets.getArmLinks().back());
  // No effector link is among the presets, so this name remains empty even after loading.
  EXPECT_TRUE(presets.getEffectorLink().empty());
  EXPECT_EQ("jaco_arm_0_joint", presets.getArmJoints().front());
  EXPECT_EQ((Names{ "jaco_finger_joint_0", "jaco_finger_joint_2", "jaco_finger_joint_4" }),
            presets.getGripperJoints());
  EXPECT_EQ("jaco_9_gripper_pinkie_tip", presets.getGripperLinks().back());
  EXPECT_EQ((Values{ 4.5532045f, 4.550687f, 0.7038534f, 5.4655337f, 1.506298f, 3.135861f }),
            presets.getArmJointsInitPose());
  EXPECT_EQ(Values(3, 0.0f), presets.getGripperJointsInitPose());

  // The limit presets are not applied: the limits are still unknown.
  ros_test_support::LogCapture capture;
  // Starting from -1 shows that the zeros expected below were really written by the call.
  float maxForce = -1, maxVel = -1;
  EXPECT_TRUE(presets.GetMaxVals("jaco_arm_0_joint", maxForce, maxVel));
  EXPECT_EQ(0, maxForce);
  EXPECT_EQ(0, maxVel);
  EXPECT_TRUE(capture.contains(ros::console::levels::Warn,
                               "LimbLayoutRegistry does not have all max values for 'jaco_arm_0_joint'"));
}

TEST(ArmPresets, LimitPresets)
{
  const ArmPresets presets("unused_presets_namespace", false);
  EXPECT_EQ(Values(6, 1.5f), presets.getDefaultArmJointsMaxVel());
  EXPECT_EQ(Values(6, 5.0f), presets.getDefaultArmJointsMaxForce());
  EXPECT_EQ(Values(3, 1.5f), presets.getDefaultGripperJointsMaxVel());
  EXPECT_EQ(Values(3, 2.5f), presets.getDefaultGripperJointsMaxForce());
}

TEST(ArmPresets, ParametersWinOverPresets)
{
  ros::param::set("/preset_arm/palm_link", std::string("other_palm"));
  ros::param::set("/preset_arm/arm_joints", Names{ "j1", "j2" });
  // The parameters must be set before this line, because the constructor is what reads them.
  ArmPresets presets("preset_arm", true);
  EXPECT_EQ("other_palm", presets.getPalmLink());
  EXPECT_EQ((Names{ "j1", "j2" }), presets.getArmJoints());
  // The group without parameters stays empty: presets do not fill gaps by themselves.
  EXPECT_EQ(0, presets.numGripperJoints());
  // Removes the whole subtree so that nothing is left on the master for other tests.
  ros::param::del("/preset_arm");
}

TEST(ArmPresets, CopyKeepsThePresets)
{
  const ArmPresets original("unused_presets_namespace", false);
  // The copy has the derived type, so its virtual getters still deliver the presets: 6 + 3 = 9
  // joints.
  ArmPresets copy(original);
  EXPECT_TRUE(copy.hasDefaults());
  EXPECT_TRUE(copy.loadDefaults());
  EXPECT_EQ(9, copy.numTotalJoints());
}
