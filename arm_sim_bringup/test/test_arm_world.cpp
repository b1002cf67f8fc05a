// The demo world in the simulator host: the arm stands on the table with
// all its joints and links, and with no controller it sags under gravity;
// the physics settings that the joins give as the world's are its own.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <ros_test_support/child_process.h>
#include <sim_host_testing/motor_playback.h>
#include <sim_host_testing/test_world.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "demo_world_without_plugins.h"

namespace
{

const std::string kPackageDir = ARM_SIM_BRINGUP_DIR;

// The demo world with the arm's joint plugins taken out: these tests are of
// the model alone, so that "no controller" is what the world holds and not
// what plugins without a ROS node happen to do.
sim_host::TestWorld loadDemoWorld(const sim_host::HostOptions& options = sim_host::HostOptions())
{
  return sim_host::TestWorld::fromString(arm_sim_bringup_test::demoWorldWithoutPlugins(kPackageDir), options);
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

// What the joint plugins' velocity mode does with the arm description's
// limits: each hinge motor, no stronger than the joint's effort limit, turns
// the joint at a velocity proportional to its error, within its velocity
// limit. That holds even the stretched-out arm, the worst case for gravity.
TEST(ArmWorld, EffortAndVelocityLimitsHoldTheStretchedArm)
{
  sim_host::TestWorld world = loadDemoWorld();
  gazebo::physics::Joint_V joints;
  for (const gazebo::physics::JointPtr& joint : world.model("jaco")->GetJoints())
  {
    if (joint->DOF() != 1)
      continue;
    ASSERT_GT(joint->GetEffortLimit(0), 0.0) << joint->GetName();
    ASSERT_TRUE(joint->SetParam("fmax", 0, joint->GetEffortLimit(0)));
    joints.push_back(joint);
  }
  const double gain = 15.0;  // the position gain of the joint plugins' velocity mode
  for (int step = 0; step < 2000; ++step)
  {
    for (const gazebo::physics::JointPtr& joint : joints)
    {
      const double limit = joint->GetVelocityLimit(0);
      joint->SetParam("vel", 0, std::max(-limit, std::min(limit, -gain * joint->Position(0))));
    }
    world.step();
  }
  // The light fingers give more to the engine's iterative solver.
  for (const gazebo::physics::JointPtr& joint : joints)
    EXPECT_NEAR(joint->Position(0), 0.0, joint->GetName().find("finger") == std::string::npos ? 0.02 : 0.05)
        << joint->GetName();
}

// SimPhysicsTuner sends these with no arguments: the world's own settings, so
// that it changes nothing. The solver's preconditioning iterations are left
// out, since ODE's solver has none (the physics service ignores them).
TEST(ArmWorld, PhysicsJoinsAreTheSettingsTheWorldRunsWith)
{
  const ros_test_support::ProgramResult loaded =
      ros_test_support::runProgram({"rosparam", "load", kPackageDir + "/config/system_joins.yaml"});
  ASSERT_EQ(loaded.exitStatus, 0) << loaded.err;
  sim_host::TestWorld world = loadDemoWorld();
  const gazebo::physics::PhysicsEnginePtr engine = world.world()->Physics();
  const gazebo::physics::OdeSettings ode = engine->GetOdeSettings();
  const std::pair<const char*, double> settings[] = {
      {"max_step_size", engine->GetMaxStepSize()},
      {"max_update_rate", engine->GetRealTimeUpdateRate()},
      {"ode_slv_iters", ode.iterations},
      {"ode_slv_w", ode.sor},
      {"contact_surface_layer", ode.contactSurfaceLayer},
      {"contact_max_correcting_vel", ode.contactMaxCorrectingVel},
      {"cfm", ode.cfm},
      {"erp", ode.erp},
      {"max_contacts", ode.maxContacts},
  };
  for (const auto& setting : settings)
  {
    double joined = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(ros::param::get(std::string("/gazebo_physics/") + setting.first, joined)) << setting.first;
    EXPECT_DOUBLE_EQ(joined, setting.second) << setting.first;
  }
}

// The arm's links held by fixed joints (the rings, the hand, the gripper
// base, the finger tips) are joined into the bodies they are fixed to, the
// base into the world: the arm moves as it does with every fixed joint
// solved. Each joint turns back and forth with its effort limit, the
// fingers close and open, and the shoulder lets go for a while.
TEST(ArmWorld, JoinedFixedLinksMoveTheArmAsTheFixedJointsDo)
{
  std::vector<sim_host::MotorCommand> commands;
  const char* arm[] = {"jaco_arm_0_joint", "jaco_arm_1_joint", "jaco_arm_2_joint",
                       "jaco_arm_3_joint", "jaco_arm_4_joint", "jaco_arm_5_joint"};
  const char* fingers[] = {"jaco_finger_joint_0", "jaco_finger_joint_2", "jaco_finger_joint_4"};
  {
    sim_host::TestWorld world = loadDemoWorld();
    const gazebo::physics::ModelPtr model = world.model("jaco");
    for (int i = 0; i < 6; ++i)
    {
      const double effort = model->GetJoint(arm[i])->GetEffortLimit(0);
      const double speed = 0.4 + 0.1 * i;
      commands.push_back({0.0, arm[i], i % 2 ? speed : -speed, effort});
      commands.push_back({0.6 + 0.1 * i, arm[i], i % 2 ? -speed : speed, effort});
    }
    commands.push_back({1.2, arm[1], 0.0, 0.0});
    commands.push_back({1.5, arm[1], 0.3, model->GetJoint(arm[1])->GetEffortLimit(0)});
    for (const char* finger : fingers)
    {
      const double effort = model->GetJoint(finger)->GetEffortLimit(0);
      commands.push_back({0.2, finger, 0.8, effort});
      commands.push_back({1.4, finger, -0.8, effort});
    }
    std::stable_sort(commands.begin(), commands.end(),
                     [](const sim_host::MotorCommand& a, const sim_host::MotorCommand& b) { return a.time < b.time; });
  }
  sim_host::ModelState states[2];
  for (bool join : {false, true})
  {
    sim_host::HostOptions options;
    options.joinFixedLinks = join;
    sim_host::TestWorld world = loadDemoWorld(options);
    states[join] = sim_host::playMotorCommands(world, "jaco", commands, 2.0);
  }
  EXPECT_GT(std::fabs(states[1].joints.at("jaco_arm_0_joint")), 0.1);
  const sim_host::StateDifference difference = sim_host::compareStates(states[0], states[1]);
  EXPECT_LT(difference.joint, 1e-3) << difference.worstJoint;
  EXPECT_LT(difference.position, 1e-3) << difference.worstLink;
  EXPECT_LT(difference.rotation, 1e-3) << difference.worstLink;
}

}  // namespace
