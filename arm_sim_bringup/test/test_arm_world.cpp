// The demo world in the simulator host: the arm stands on the table with
// all its joints and links, and with no controller it sags under gravity.
#include <gtest/gtest.h>

#include <sim_host/test_world.h>

#include <cstdlib>
#include <set>
#include <string>

namespace
{

const std::string kPackageDir = ARM_SIM_BRINGUP_DIR;

sim_host::TestWorld loadDemoWorld()
{
  setenv("GAZEBO_MODEL_PATH", (kPackageDir + "/models").c_str(), 1);
  return sim_host::TestWorld::fromFile(kPackageDir + "/worlds/arm_demo.world");
}

TEST(ArmWorld, HasTheNineJointsAndEveryLink)
{
  sim_host::TestWorld world = loadDemoWorld();
  const gazebo::physics::ModelPtr arm = world.model("jaco");
  std::set<std::string> moving;
  for (const gazebo::physics::JointPtr& joint : arm->GetJoints())
    if (joint->DOF() == 1)
      moving.insert(joint->GetName());
  EXPECT_EQ(moving, (std::set<std::string>{"jaco_arm_0_joint", "jaco_arm_1_joint", "jaco_arm_2_joint",
                                           "jaco_arm_3_joint", "jaco_arm_4_joint", "jaco_arm_5_joint",
                                           "jaco_finger_joint_0", "jaco_finger_joint_2",
                                           "jaco_finger_joint_4"}));
  EXPECT_EQ(arm->GetLinks().size(), 24u);
  for (const char* link : {"jaco_0_baseA", "jaco_ring_6", "jaco_6_hand_limb", "jaco_grippers_base_link",
                           "jaco_9_gripper_pinkie_tip"})
    EXPECT_TRUE(arm->GetLink(link)) << link;
  EXPECT_NEAR(arm->GetLink("jaco_0_baseA")->WorldPose().Pos().Z(), 0.75, 1e-6);
  for (const char* model : {"table", "box", "sphere", "cylinder", "floor_block"})
    EXPECT_TRUE(world.world()->ModelByName(model)) << model;
}

TEST(ArmWorld, WithoutControllerTheArmSags)
{
  sim_host::TestWorld world = loadDemoWorld();
  const gazebo::physics::ModelPtr arm = world.model("jaco");
  const gazebo::physics::LinkPtr hand = arm->GetLink("jaco_6_hand_limb");
  const double handHeight = hand->WorldPose().Pos().Z();
  world.step(500);
  EXPECT_GT(arm->GetJoint("jaco_arm_1_joint")->Position(0), 0.1);
  EXPECT_LT(hand->WorldPose().Pos().Z(), handHeight - 0.05);
  // The base stays where it is fixed.
  EXPECT_NEAR(arm->GetLink("jaco_0_baseA")->WorldPose().Pos().Z(), 0.75, 1e-3);
}

}  // namespace
