// The arm model and the demo world as SDFormat reads them, against the arm
// description that the joint plugins will load.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <sdf/sdf.hh>

#include "ros_test_support/child_process.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

const std::string kPackageDir = ARM_SIM_BRINGUP_DIR;

// Joins the messages one per line, so that a failed load shows all its errors at once; no errors
// give an empty text.
std::string errorsText(const sdf::Errors& errors)
{
  std::string text;
  for (const sdf::Error& error : errors)
    text += error.Message() + "\n";
  return text;
}

// Sine and cosine drop whole turns, and atan2 returns the equivalent angle between -pi and pi. For
// example 4.5532 becomes 4.5532 - 6.2832 = -1.7300, while 0.7 stays as it is.
double wrapToPi(double angle)
{
  return std::atan2(std::sin(angle), std::cos(angle));
}

// The arm description as the launch file puts it on the parameter server.
class ArmModel : public ::testing::Test
{
protected:
  // Runs once before the first test of this fixture. The parameters go to the master, so one must
  // be running, and all tests of the fixture read the same loaded set.
  static void SetUpTestCase()
  {
    const ros_test_support::ProgramResult loaded =
        ros_test_support::runProgram({"rosparam", "load", kPackageDir + "/config/jaco_arm.yaml"});
    ASSERT_EQ(loaded.exitStatus, 0) << loaded.err;
  }

  void SetUp() override
  {
    // The model is parsed again for each test. A failed assertion here keeps the test body from
    // running, so the bodies can use model_ without a null check.
    const sdf::Errors errors = root_.Load(kPackageDir + "/models/jaco/model.sdf");
    ASSERT_TRUE(errors.empty()) << errorsText(errors);
    model_ = root_.Model();
    ASSERT_NE(model_, nullptr);
  }

  // A missing or wrongly typed parameter is recorded as a failure, but the test goes on with an
  // empty list. Callers that index the result therefore compare sizes first.
  std::vector<std::string> names(const std::string& key) const
  {
    std::vector<std::string> result;
    EXPECT_TRUE(arm_.getParam(key, result)) << key;
    return result;
  }

  std::vector<double> values(const std::string& key) const
  {
    std::vector<double> result;
    EXPECT_TRUE(arm_.getParam(key, result)) << key;
    return result;
  }

  sdf::Root root_;
  // Points into root_, which owns the model; it must not be used after root_ is reloaded or
  // destroyed.
  const sdf::Model* model_ = nullptr;
  // The leading slash makes the namespace absolute, so "arm_joints" is read from /jaco/arm_joints
  // whatever the test node's own namespace is.
  ros::NodeHandle arm_{"/jaco"};
};

TEST_F(ArmModel, HasEveryJointAndLinkOfTheDescription)
{
  EXPECT_EQ(model_->Name(), "jaco");
  std::vector<std::string> joints = names("arm_joints");
  const std::vector<std::string> gripperJoints = names("gripper_joints");
  joints.insert(joints.end(), gripperJoints.begin(), gripperJoints.end());
  ASSERT_EQ(joints.size(), 9u);
  std::set<std::string> moving;
  for (uint64_t i = 0; i < model_->JointCount(); ++i)
    if (model_->JointByIndex(i)->Type() != sdf::JointType::FIXED)
      moving.insert(model_->JointByIndex(i)->Name());
  // Comparing sets ignores order but works in both directions: a described joint that the model
  // lacks fails, and so does a movable joint that the description leaves out. Fixed joints were
  // filtered out above because the description does not list them.
  EXPECT_EQ(moving, std::set<std::string>(joints.begin(), joints.end()));

  std::vector<std::string> links = names("arm_links");
  const std::vector<std::string> gripperLinks = names("gripper_links");
  links.insert(links.end(), gripperLinks.begin(), gripperLinks.end());
  EXPECT_EQ(links.size(), 24u);
  for (const std::string& link : links)
    EXPECT_TRUE(model_->LinkNameExists(link)) << link;
  // Every listed link was found above, so equal counts also rule out a link that the description
  // does not mention, provided no name is listed twice.
  EXPECT_EQ(model_->LinkCount(), links.size());
  std::string palm;
  ASSERT_TRUE(arm_.getParam("palm_link", palm));
  EXPECT_TRUE(model_->LinkNameExists(palm));
}

TEST_F(ArmModel, LimitsHoldTheInitialPoseAndAgreeWithTheDescription)
{
  // Each entry names four parallel parameter lists; index i refers to the same joint in all of
  // them.
  const struct
  {
    std::string joints, init, maxVel, maxForce;
  } groups[] = {{"arm_joints", "arm_joint_init", "arm_joint_max_vel", "arm_joint_max_force"},
                {"gripper_joints", "gripper_joint_init", "gripper_joint_max_vel",
                 "gripper_joint_max_force"}};
  for (const auto& group : groups)
  {
    const std::vector<std::string> joints = names(group.joints);
    const std::vector<double> init = values(group.init);
    const std::vector<double> maxVel = values(group.maxVel);
    const std::vector<double> maxForce = values(group.maxForce);
    // The loop below indexes all the lists with the joint's index, so a shorter one has to stop
    // the test here.
    ASSERT_EQ(init.size(), joints.size());
    ASSERT_EQ(maxVel.size(), joints.size());
    ASSERT_EQ(maxForce.size(), joints.size());
    for (size_t i = 0; i < joints.size(); ++i)
    {
      SCOPED_TRACE(joints[i]);
      const sdf::Joint* joint = model_->JointByName(joints[i]);
      ASSERT_NE(joint, nullptr);
      const sdf::JointAxis* axis = joint->Axis(0);
      ASSERT_NE(axis, nullptr);
      // The description may give an angle beyond pi, while the limits are compared with its
      // equivalent within one turn.
      const double position = wrapToPi(init[i]);
      if (joint->Type() == sdf::JointType::REVOLUTE)
      {
        EXPECT_LE(axis->Lower(), position);
        EXPECT_GE(axis->Upper(), position);
      }
      else
      {
        // A joint that turns without end has no position range to check, so only its type is
        // verified.
        EXPECT_EQ(joint->Type(), sdf::JointType::CONTINUOUS);
      }
      EXPECT_DOUBLE_EQ(axis->MaxVelocity(), maxVel[i]);
      EXPECT_DOUBLE_EQ(axis->Effort(), maxForce[i]);
    }
  }
}

TEST_F(ArmModel, EveryControllerNameHasGains)
{
  for (const char* key :
       {"arm_position_controller_names", "arm_velocity_controller_names",
        "arm_effort_controller_names", "gripper_position_controller_names",
        "gripper_velocity_controller_names", "gripper_effort_controller_names"})
  {
    const std::vector<std::string> controllers = names(key);
    // rfind with start 0 can match only at the beginning, which makes it a prefix test:
    // "arm_effort_controller_names" expects 6 entries, "gripper_effort_controller_names" expects
    // 3.
    EXPECT_EQ(controllers.size(), std::string(key).rfind("arm", 0) == 0 ? 6u : 3u) << key;
    for (const std::string& controller : controllers)
    {
      // Reading into a map of doubles also requires that every gain is a number. The count is
      // checked, not the names of the gains.
      std::map<std::string, double> pid;
      EXPECT_TRUE(arm_.getParam(controller + "/pid", pid)) << controller;
      EXPECT_EQ(pid.size(), 3u) << controller;
    }
  }
}

// Shoulder torque of the stretched-out arm: what its effort limit must beat.
TEST_F(ArmModel, MassReachAndShoulderEffortFitTheArm)
{
  double mass = 0.0;
  double momentAboutShoulder = 0.0;
  // The upper arm's frame sits on the shoulder joint.
  ignition::math::Pose3d shoulder;
  ASSERT_TRUE(model_->LinkByName("jaco_2_upperarm_limb")->SemanticPose().Resolve(shoulder).empty());
  const double shoulderX = shoulder.Pos().X();
  double reach = 0.0;
  for (uint64_t i = 0; i < model_->LinkCount(); ++i)
  {
    const sdf::Link* link = model_->LinkByIndex(i);
    ignition::math::Pose3d pose;
    ASSERT_TRUE(link->SemanticPose().Resolve(pose).empty());
    const double m = link->Inertial().MassMatrix().Mass();
    // The inertial pose is relative to the link, so it is chained onto the link's pose to get the
    // centre of mass in the model frame.
    const double x = (pose * link->Inertial().Pose()).Pos().X();
    mass += m;
    if (pose.Pos().X() > shoulderX)
      momentAboutShoulder += m * (x - shoulderX);
    // Reach is measured to the farthest centre of mass, not to the tip of the last link.
    reach = std::max(reach, x - shoulderX);
  }
  EXPECT_GT(mass, 4.5);
  EXPECT_LT(mass, 5.5);
  EXPECT_GT(reach, 0.8);
  EXPECT_LT(reach, 1.0);
  const double gravityTorque = momentAboutShoulder * 9.81;
  // Index 1 is the second arm joint, and its limit must exceed the gravity torque by more than
  // half. A moment of 0.8 kg m, for instance, gives 0.8 * 9.81 = 7.85 N m and would need a limit
  // above 11.8 N m.
  EXPECT_GT(values("arm_joint_max_force")[1], 1.5 * gravityTorque);
}

TEST(DemoWorld, LoadsWithTheArmOnTheTable)
{
  sdf::ParserConfig config;
  config.AddURIPath("model://", kPackageDir + "/models");
  sdf::Root root;
  const sdf::Errors errors = root.Load(kPackageDir + "/worlds/arm_demo.world", config);
  ASSERT_TRUE(errors.empty()) << errorsText(errors);
  ASSERT_EQ(root.WorldCount(), 1u);
  const sdf::World* world = root.WorldByIndex(0);
  for (const char* name : {"ground_plane", "table", "jaco", "box", "sphere", "cylinder", "floor_block"})
    EXPECT_TRUE(world->ModelNameExists(name)) << name;
  ignition::math::Pose3d armPose;
  ASSERT_TRUE(world->ModelByName("jaco")->SemanticPose().Resolve(armPose).empty());
  // This is the height of the table top, so the arm's origin lies on its surface.
  EXPECT_NEAR(armPose.Pos().Z(), 0.75, 1e-9);
}

}  // namespace
