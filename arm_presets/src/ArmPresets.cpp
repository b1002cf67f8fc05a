/*
 * Supplies the fixed names and values of one arm and gripper to the registry base class, which
 * decides when they are used. The constructor only forwards its arguments, and every getter builds
 * its result anew from constants, so no state is kept here. The lists are tied by position: the
 * n-th initial angle or limit belongs to the n-th joint name, so reordering one list means
 * reordering the others.
 */
#include "arm_presets/ArmPresets.h"

namespace
{

// These two counts size the uniform vectors below and must equal the lengths of the hand-written
// joint name lists.
const int kArmJoints = 6;
const int kGripperJoints = 3;

}  // namespace

ArmPresets::ArmPresets(const std::string& robotNamespace, bool readParams)
  : limb_layout_registry::LimbLayoutRegistry(robotNamespace, readParams)
{
}

std::string ArmPresets::getDefaultPalmLink() const
{
  return "jaco_6_hand_limb";
}

std::vector<std::string> ArmPresets::getDefaultArmJoints() const
{
  return { "jaco_arm_0_joint", "jaco_arm_1_joint", "jaco_arm_2_joint",
           "jaco_arm_3_joint", "jaco_arm_4_joint", "jaco_arm_5_joint" };
}

std::vector<std::string> ArmPresets::getDefaultArmLinks() const
{
  // The last entry is the link that getDefaultPalmLink() returns, so a rename has to reach both.
  return { "jaco_0_baseA",         "jaco_0_base_limb",       "jaco_1_shoulder_limb",   "jaco_2_upperarm_limb",
           "jaco_3_forearm_limb",  "jaco_4_upperwrist_limb", "jaco_5_lowerwrist_limb", "jaco_ring_1",
           "jaco_ring_2",          "jaco_ring_3",            "jaco_ring_4",            "jaco_ring_5",
           "jaco_ring_6",          "jaco_6_hand_limb" };
}

std::vector<std::string> ArmPresets::getDefaultGripperJoints() const
{
  // The numbering skips odd values, so a name cannot be built from the joint's index 0, 1, 2.
  return { "jaco_finger_joint_0", "jaco_finger_joint_2", "jaco_finger_joint_4" };
}

std::vector<std::string> ArmPresets::getDefaultGripperLinks() const
{
  // The base comes first, then mount, middle link and tip for each finger: 1 + 3 * 3 = 10 links.
  return { "jaco_grippers_base_link",
           "jaco_7_gripper_mount_index",  "jaco_8_gripper_index",   "jaco_9_gripper_index_tip",
           "jaco_7_gripper_mount_thumb",  "jaco_8_gripper_thumb",   "jaco_9_gripper_thumb_tip",
           "jaco_7_gripper_mount_pinkie", "jaco_8_gripper_pinkie",  "jaco_9_gripper_pinkie_tip" };
}

std::vector<float> ArmPresets::getDefaultArmJointsInitPose() const
{
  // Not reduced to [-pi, pi]: these are the angles the simulated model starts at.
  return { 4.5532045f, 4.550687f, 0.7038534f, 5.4655337f, 1.506298f, 3.135861f };
}

std::vector<float> ArmPresets::getDefaultGripperJointsInitPose() const
{
  return std::vector<float>(kGripperJoints, 0.0f);
}

std::vector<float> ArmPresets::getDefaultArmJointsMaxVel() const
{
  return std::vector<float>(kArmJoints, 1.5f);
}

std::vector<float> ArmPresets::getDefaultArmJointsMaxForce() const
{
  return std::vector<float>(kArmJoints, 5.0f);
}

std::vector<float> ArmPresets::getDefaultGripperJointsMaxVel() const
{
  return std::vector<float>(kGripperJoints, 1.5f);
}

std::vector<float> ArmPresets::getDefaultGripperJointsMaxForce() const
{
  return std::vector<float>(kGripperJoints, 2.5f);
}
