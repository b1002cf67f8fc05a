/*
 * Checks what a LimbLayoutRegistry returns, writes into output arguments and logs, down to message
 * wording. The parameter fixtures write keys to the ROS parameter server, so a master must be
 * running; a registry then reads them, either in its constructor or in loadParameters(), and is
 * queried. The lookup fixture sets the robot description in code instead and tests how joint names
 * map to places in joint states. Results follow one joint order throughout: arm joints first, then
 * gripper joints. A LogCapture has to be alive before the call whose messages it checks, which is
 * why its place among the statements matters.
 */
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "limb_layout_registry/LimbLayoutRegistry.h"
#include "ros_test_support/child_process.h"
#include "ros_test_support/log_capture.h"

using limb_layout_registry::LimbLayoutRegistry;
using ros_test_support::LogCapture;
namespace levels = ros::console::levels;

using Names = std::vector<std::string>;
using Indices = std::vector<int>;

namespace
{

// palm_link has to stay first: it is the one string among arrays, and the test for missing keys
// skips it with begin() + 1. That test also expects exactly six errors, one for each entry here.
const Names kRequiredKeys = { "palm_link", "arm_joints", "arm_joint_init", "arm_joint_max_vel", "arm_joint_max_force",
                              "arm_links" };
// A missing list here is logged as information rather than as an error, but status 2 needs the
// lists to be present.
const Names kControllerKeys = { "arm_position_controller_names",     "arm_velocity_controller_names",
                                "arm_effort_controller_names",       "gripper_position_controller_names",
                                "gripper_velocity_controller_names", "gripper_effort_controller_names" };
// These keys are optional. Their absence gives warnings and does not lower the status returned by
// loadParameters().
const Names kGripperKeys = { "gripper_joints", "gripper_joint_init", "gripper_joint_max_vel",
                             "gripper_joint_max_force", "gripper_links" };

// Each test reads its parameters under a namespace of its own, emptied first.
class RegistryParameters : public testing::Test
{
protected:
  // The namespace comes from the suite and test names, for example
  // /RegistryParameters_EffectorLinkDefaultsToPalmLink. It is cleared here as well as in
  // TearDown() because the parameter server outlives the test process, so a run that was aborted
  // can leave keys behind.
  void SetUp() override
  {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    ns = std::string("/") + info->test_suite_name() + "_" + info->name();
    ros::param::del(ns);
  }
  void TearDown() override { ros::param::del(ns); }

  std::string key(const std::string& name) const { return ns + "/" + name; }

  // The joint lists have three entries each, so a test can shorten one list and know which joint
  // loses its value. Calling this again overwrites whatever a test has changed in these six keys,
  // but leaves other keys alone.
  void setRequired()
  {
    ros::param::set(key("palm_link"), std::string("palm"));
    ros::param::set(key("arm_joints"), Names{ "a1", "a2", "a3" });
    ros::param::set(key("arm_joint_init"), std::vector<double>{ 0.1, 0.2, 0.3 });
    ros::param::set(key("arm_joint_max_vel"), std::vector<double>{ 1, 2, 3 });
    ros::param::set(key("arm_joint_max_force"), std::vector<double>{ 4, 5, 6 });
    ros::param::set(key("arm_links"), Names{ "l1", "l2" });
  }

  // Writes three names per key, such as arm_effort_controller_names_0 to _2, for the gripper lists
  // too, even though no gripper joints are set.
  void setControllers()
  {
    for (const std::string& controllerKey : kControllerKeys)
      ros::param::set(key(controllerKey), Names{ controllerKey + "_0", controllerKey + "_1", controllerKey + "_2" });
  }

  // A live NodeHandle keeps roscpp started for the length of the test.
  ros::NodeHandle node;
  std::string ns;
};

// Expects exactly one message per key, so a key that is reported twice fails just like one that is
// not reported. The text is built as before + key + after.
void expectEachLogged(const LogCapture& capture, ros::console::Level level, const std::string& before,
                      const Names& keys, const std::string& after)
{
  for (const std::string& k : keys)
    EXPECT_EQ(1u, capture.count(level, before + k + after)) << k << "\n" << capture.dump();
}

}  // namespace

TEST_F(RegistryParameters, NothingSetGivesMinusOneWithEveryMissingKeyLogged)
{
  // The flag may silence only the errors: the status stays -1 and the information and warning
  // messages appear in both passes. Capture and registry are created anew in each pass so that the
  // counts start from zero.
  for (const bool printErrors : { true, false })
  {
    LogCapture capture;
    LimbLayoutRegistry registry(ns, false);
    EXPECT_EQ(-1, registry.loadParameters(printErrors, false));

    EXPECT_TRUE(capture.contains(levels::Info, "LimbLayoutRegistry reading parameters from namespace: " + ns));
    EXPECT_EQ(1u, capture.count(levels::Info, "INFO: effector_link not specified, defaulting to same as palm_link"));
    expectEachLogged(capture, levels::Warn, "Parameter ", kGripperKeys, " has not been specified");
    expectEachLogged(capture, levels::Info, "INFO: Parameter ", kControllerKeys, " has not been specified");
    if (printErrors)
    {
      EXPECT_EQ(1u, capture.count(levels::Error, "Parameter palm_link should be specified"));
      // The message for palm_link lacks "as an array", so it is checked on its own above and left
      // out of this list.
      expectEachLogged(capture, levels::Error, "Parameter ", Names(kRequiredKeys.begin() + 1, kRequiredKeys.end()),
                       " should be specified as an array");
    }
    // The empty text matches every message, so this counts all errors and would also catch an
    // unexpected seventh one.
    EXPECT_EQ(printErrors ? 6u : 0u, capture.count(levels::Error, "")) << capture.dump();
    EXPECT_EQ(0, registry.numTotalJoints());
    EXPECT_TRUE(registry.getPalmLink().empty());
  }
  EXPECT_EQ(Names{ "ros.limb_layout_registry" }, ros_test_support::loggersOf("limb_layout_registry"));
}

// Walks up the status scale: -1 with no required key (tested above), 0 with some of them, 1 with
// all of them, 2 when the controller lists are there too. Each step uses a new registry because
// values that were read once stay in the object and would hide a deleted key.
TEST_F(RegistryParameters, StatusFollowsWhichKeyClassesArePresent)
{
  ros::param::set(key("palm_link"), std::string("palm"));
  EXPECT_EQ(0, LimbLayoutRegistry(ns, true).loadParameters(false, false)) << "one of six required keys";

  setRequired();
  EXPECT_EQ(1, LimbLayoutRegistry(ns, false).loadParameters(false, false)) << "no controller names";

  setControllers();
  EXPECT_EQ(2, LimbLayoutRegistry(ns, false).loadParameters(false, false)) << "no gripper key needed";

  // One gripper key out of five is set here, and the status still does not drop.
  ros::param::set(key("gripper_joints"), Names{ "g1" });
  EXPECT_EQ(2, LimbLayoutRegistry(ns, false).loadParameters(false, false));

  // A single missing controller list is enough to fall back from 2 to 1.
  ros::param::del(key("arm_effort_controller_names"));
  EXPECT_EQ(1, LimbLayoutRegistry(ns, false).loadParameters(false, false));
}

TEST_F(RegistryParameters, EmptyOrMistypedRequiredKeyCountsAsMissing)
{
  setRequired();
  ros::param::set(key("arm_links"), std::vector<std::string>());
  LimbLayoutRegistry emptyArray(ns, false);
  EXPECT_EQ(0, emptyArray.loadParameters(false, false));

  // Restores arm_links, so the wrong type of arm_joints is the only reason left for status 0.
  setRequired();
  ros::param::set(key("arm_joints"), std::string("a1 a2 a3"));
  LimbLayoutRegistry stringForArray(ns, false);
  LogCapture capture;
  EXPECT_EQ(0, stringForArray.loadParameters(true, false));
  EXPECT_EQ(0, stringForArray.numArmJoints());
  EXPECT_TRUE(capture.contains(levels::Error, "Parameter arm_joints should be specified as an array"));

  // arm_joints is still a string at this point, so the status would be 0 in any case. It is the
  // empty palm link that shows the number was not accepted as a string.
  ros::param::set(key("palm_link"), 3);
  LimbLayoutRegistry numberForString(ns, false);
  EXPECT_EQ(0, numberForString.loadParameters(false, false));
  EXPECT_TRUE(numberForString.getPalmLink().empty());
}

TEST_F(RegistryParameters, ValuesReadStayWhenTheirKeysAreDeleted)
{
  setRequired();
  setControllers();
  // Passing true loads in the constructor, before the keys are deleted. The later load finds two
  // required keys gone but counts the values already held, so it still returns 2.
  LimbLayoutRegistry registry(ns, true);
  ros::param::del(key("arm_joints"));
  ros::param::del(key("palm_link"));
  EXPECT_EQ(2, registry.loadParameters(true, false));
  EXPECT_EQ((Names{ "a1", "a2", "a3" }), registry.getArmJoints());
  EXPECT_EQ("palm", registry.getPalmLink());
}

TEST_F(RegistryParameters, EffectorLinkDefaultsToPalmLink)
{
  setRequired();
  // The capture starts before the registry is built because the message comes from the load inside
  // the constructor.
  LogCapture capture;
  LimbLayoutRegistry registry(ns, true);
  EXPECT_EQ("palm", registry.getEffectorLink());
  EXPECT_TRUE(capture.contains(levels::Info, "INFO: effector_link not specified, defaulting to same as palm_link"));

  ros::param::set(key("effector_link"), std::string("tip"));
  LimbLayoutRegistry withEffector(ns, true);
  EXPECT_EQ("tip", withEffector.getEffectorLink());
}

TEST_F(RegistryParameters, VerboseLogsEveryElementInOrder)
{
  setRequired();
  LogCapture capture;
  // The second argument turns on the listing of values; the first one is the switch for errors.
  LimbLayoutRegistry(ns, false).loadParameters(false, true);

  std::vector<std::string> lines;
  for (const ros_test_support::LogEntry& entry : capture.entries())
    lines.push_back(entry.message);
  const auto reading = std::find(lines.begin(), lines.end(), "Reading arm_joints:");
  ASSERT_NE(lines.end(), reading) << capture.dump();
  // Guards the accesses reading[1] to reading[3] below: the header line and three elements make
  // four lines, and a shorter log would be read past its end.
  ASSERT_GE(lines.end() - reading, 4);
  EXPECT_EQ("idx 0: a1", reading[1]);
  EXPECT_EQ("idx 1: a2", reading[2]);
  EXPECT_EQ("idx 2: a3", reading[3]);
  EXPECT_TRUE(capture.contains(levels::Info, "Palm link: palm"));
  EXPECT_TRUE(capture.contains(levels::Info, "idx 2: 0.3"));
  // A single string is logged on one line as "Palm link: palm", without the "Reading ...:" header
  // that lists get.
  EXPECT_FALSE(capture.contains(levels::Info, "Reading palm_link"));
}

TEST_F(RegistryParameters, WaitGivesUpAfterSixLoadsWhenNothingIsSet)
{
  LimbLayoutRegistry registry(ns, false);
  LogCapture capture;
  // The time is the behaviour: six loads 0.5 s apart, 0.1 s early for the clock's grain, and
  // up to 17 s late on a loaded machine.
  const ros::WallTime start = ros::WallTime::now();
  // The arguments are the lowest status accepted, the longest wait in seconds and the pause
  // between loads, so 3.0 / 0.5 gives six loads.
  EXPECT_FALSE(registry.waitToLoadParameters(1, 3.0, 0.5));
  const double seconds = (ros::WallTime::now() - start).toSec();
  EXPECT_GE(seconds, 2.9);
  EXPECT_LT(seconds, 20.0);
  EXPECT_EQ(6u, capture.count(levels::Info, "LimbLayoutRegistry reading parameters from namespace"));
  // There are as many wait messages as loads, so the last failed load is followed by a wait too.
  // Together with the time measured above, this fixes the order of load, then pause.
  EXPECT_EQ(6u, capture.count(levels::Info, "LimbLayoutRegistry: wait for ROS parameters to be loaded...."));
  // Missing keys are normal while another process is still loading them, so polling must not
  // report them as errors.
  EXPECT_EQ(0u, capture.count(levels::Error, "")) << capture.dump();
}

TEST_F(RegistryParameters, WaitReturnsAtOnceWhenParametersArePresentOrNoWaitIsAllowed)
{
  setRequired();
  LimbLayoutRegistry registry(ns, false);
  LogCapture capture;
  // The required keys alone give status 1, which meets the status asked for, so one load is enough
  // and no wait is logged.
  EXPECT_TRUE(registry.waitToLoadParameters(1, 3.0, 0.5));
  EXPECT_EQ(1u, capture.count(levels::Info, "LimbLayoutRegistry reading parameters from namespace"));
  EXPECT_EQ(0u, capture.count(levels::Info, "wait for ROS parameters"));

  capture.clear();
  // With no time allowed the call fails before it tries even one load, which the count below
  // confirms. The capture was cleared first so that the load above is not counted.
  EXPECT_FALSE(registry.waitToLoadParameters(2, 0.0, 0.5));
  EXPECT_EQ(0u, capture.count(levels::Info, "LimbLayoutRegistry reading parameters from namespace"));
}

TEST_F(RegistryParameters, RelativeNamespaceResolvesUnderTheNodeNamespace)
{
  // The key is written with an absolute name while the registry gets a relative one. The two meet
  // only if the test node itself runs in the root namespace.
  ros::param::set("/relative_arm/palm_link", std::string("relative_palm"));
  LimbLayoutRegistry registry("relative_arm", true);
  EXPECT_EQ("relative_palm", registry.getPalmLink());
  // TearDown() deletes only ns, so this key has to be removed here.
  ros::param::del("/relative_arm");
}

// The arm description of the Jaco arm, loaded from its parameter file as a deployment does.
class JacoRegistry : public RegistryParameters
{
protected:
  void SetUp() override
  {
    // The base must run first: it sets ns, which is the target of the load below, and empties it.
    RegistryParameters::SetUp();
    const ros_test_support::ProgramResult load =
        ros_test_support::runProgram({ "rosparam", "load", TEST_DATA_DIR "/jaco_arm.yaml", ns });
    // A fatal failure in SetUp() makes gtest skip the test body, so a failed load is reported once
    // with the program's error output instead of as a series of wrong values.
    ASSERT_EQ(0, load.exitStatus) << load.err;
  }
};

TEST_F(JacoRegistry, LoadsNineJointsWithStatusTwo)
{
  LimbLayoutRegistry registry(ns, false);
  ASSERT_EQ(2, registry.loadParameters(true, false));
  EXPECT_EQ(6, registry.numArmJoints());
  EXPECT_EQ(3, registry.numGripperJoints());
  EXPECT_EQ(9, registry.numTotalJoints());
  EXPECT_EQ(14u, registry.getArmLinks().size());
  EXPECT_EQ(10u, registry.getGripperLinks().size());
  EXPECT_EQ("jaco_9_gripper_thumb_tip", registry.getEffectorLink());
  EXPECT_FLOAT_EQ(5.4655337f, registry.getArmJointsInitPose()[3]);

  Names names;
  registry.getJointNames(names, true, "");
  EXPECT_EQ((Names{ "jaco_arm_0_joint", "jaco_arm_1_joint", "jaco_arm_2_joint", "jaco_arm_3_joint",
                    "jaco_arm_4_joint", "jaco_arm_5_joint", "jaco_finger_joint_0", "jaco_finger_joint_2",
                    "jaco_finger_joint_4" }),
            names);

  // Entry i of the result is the place of the registry's joint i in the names passed in. With the
  // nine names reversed, joint 0 is found at place 8 and joint 8 at place 0.
  Names reversed(names.rbegin(), names.rend());
  Indices idx;
  EXPECT_EQ(0, registry.getJointIndices(reversed, idx));
  EXPECT_EQ((Indices{ 8, 7, 6, 5, 4, 3, 2, 1, 0 }), idx);
  // With the arm names alone the code is 1 and the three gripper entries are -1. With the gripper
  // names alone it is 2 and the six arm entries are -1.
  EXPECT_EQ(1, registry.getJointIndices(Names(names.begin(), names.begin() + 6), idx));
  EXPECT_EQ((Indices{ 0, 1, 2, 3, 4, 5, -1, -1, -1 }), idx);
  EXPECT_EQ(2, registry.getJointIndices(Names(names.begin() + 6, names.end()), idx));
  EXPECT_EQ((Indices{ -1, -1, -1, -1, -1, -1, 0, 1, 2 }), idx);
}

TEST_F(JacoRegistry, CopyAnswersGainsAndLimitsAsTheOriginal)
{
  const LimbLayoutRegistry loaded(ns, true);
  const LimbLayoutRegistry copy(loaded);
  // Both objects go through the same checks, by pointer to const, so the lookups must work on a
  // const registry and on a copy that never loaded anything itself.
  for (const LimbLayoutRegistry* registry : { &loaded, &copy })
  {
    float p = -1, i = -1, d = -1;
    EXPECT_TRUE(registry->GetPosGains("jaco_arm_0_joint", p, i, d));
    EXPECT_FLOAT_EQ(100, p);
    EXPECT_FLOAT_EQ(0.5, i);
    EXPECT_FLOAT_EQ(10, d);
    EXPECT_TRUE(registry->GetVelGains("jaco_arm_5_joint", p, i, d));
    EXPECT_FLOAT_EQ(2, p);
    EXPECT_FLOAT_EQ(0.1, i);
    EXPECT_FLOAT_EQ(0.01, d);
    EXPECT_TRUE(registry->GetPosGains("jaco_finger_joint_4", p, i, d));
    EXPECT_FLOAT_EQ(20, p);
    EXPECT_FLOAT_EQ(0, i);
    EXPECT_FLOAT_EQ(1, d);

    float maxForce = -1, maxVel = -1;
    EXPECT_TRUE(registry->GetMaxVals("jaco_arm_2_joint", maxForce, maxVel));
    EXPECT_FLOAT_EQ(5, maxForce);
    EXPECT_FLOAT_EQ(1.5, maxVel);
    EXPECT_TRUE(registry->GetMaxVals("jaco_finger_joint_2", maxForce, maxVel));
    EXPECT_FLOAT_EQ(2.5, maxForce);
    EXPECT_FLOAT_EQ(1.5, maxVel);
  }
}

TEST_F(RegistryParameters, GainLookupsReadTheControllersMapOrKeepTheCallersValues)
{
  setRequired();
  // Two names for three arm joints: a3 has no position controller, which the lookup for it further
  // down relies on.
  ros::param::set(key("arm_position_controller_names"), Names{ "pos_a1", "pos_a2" });
  ros::param::set(key("arm_velocity_controller_names"), Names{ "vel_a1", "vel_a2", "vel_a3" });
  ros::param::set(key("pos_a1/pid"), std::map<std::string, double>{ { "p", 7.0 } });
  ros::param::set(key("vel_a1/pid"), std::string("not a map"));
  LimbLayoutRegistry registry(ns, true);

  LogCapture capture;
  float p = 1, i = 2, d = 3;
  // Once the map is found, entries it lacks become 0: p is 7, while i and d drop from 2 and 3 to
  // 0.
  EXPECT_TRUE(registry.GetPosGains("a1", p, i, d)) << "only p in the map";
  EXPECT_FLOAT_EQ(7, p);
  EXPECT_FLOAT_EQ(0, i);
  EXPECT_FLOAT_EQ(0, d);

  p = 1, i = 2, d = 3;
  // Without a readable map the caller's values stay and the result is still true. True therefore
  // means that the joint has a controller name, not that gains were read.
  EXPECT_TRUE(registry.GetPosGains("a2", p, i, d)) << "no map for pos_a2";
  EXPECT_TRUE(registry.GetVelGains("a1", p, i, d)) << "a string in place of the map";
  EXPECT_EQ((std::vector<float>{ 1, 2, 3 }), (std::vector<float>{ p, i, d }));
  EXPECT_TRUE(capture.contains(levels::Warn, "pos_a2 was not on parameter server. Keeping default values."));
  EXPECT_TRUE(capture.contains(levels::Warn, "vel_a1 was not on parameter server. Keeping default values."));

  // False is for a joint without a controller name or a joint that is unknown; the caller's values
  // stay in both cases.
  EXPECT_FALSE(registry.GetPosGains("a3", p, i, d));
  EXPECT_TRUE(capture.contains(levels::Error, "LimbLayoutRegistry does have the name for position controller 'a3'"));
  EXPECT_FALSE(registry.GetVelGains("nope", p, i, d));
  EXPECT_TRUE(capture.contains(levels::Error, "LimbLayoutRegistry does not maintain joint name 'nope'"));
  EXPECT_EQ((std::vector<float>{ 1, 2, 3 }), (std::vector<float>{ p, i, d }));
}

TEST_F(RegistryParameters, GainsThatAreNoFiniteFloatsAreRefusedWithTheirKey)
{
  setRequired();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct
  {
    const char* entry;
    double value;
  } rows[] = { { "p", nan }, { "i", inf }, { "d", -inf }, { "p", 1e39 } };  // 1e39 is beyond float range
  for (const auto& row : rows)
  {
    SCOPED_TRACE(std::string(row.entry) + " = " + std::to_string(row.value));
    ros::param::set(key("arm_position_controller_names"), Names{ "pos_a1" });
    std::map<std::string, double> gains{ { "p", 7.0 }, { "i", 0.5 }, { "d", 0.1 } };
    // Only one of the three entries is bad. For i = inf, p is a valid 7.0 and still must not reach
    // the caller, so the gains are taken together or not at all.
    gains[row.entry] = row.value;
    ros::param::set(key("pos_a1/pid"), gains);
    LimbLayoutRegistry registry(ns, true);
    LogCapture capture;
    float p = 1, i = 2, d = 3;
    EXPECT_TRUE(registry.GetPosGains("a1", p, i, d));
    EXPECT_EQ((std::vector<float>{ 1, 2, 3 }), (std::vector<float>{ p, i, d })) << "the caller's values stay";
    EXPECT_TRUE(capture.contains(levels::Error, "pos_a1/pid/" + std::string(row.entry) + " is not a finite number"))
        << capture.dump();
  }
}

TEST_F(RegistryParameters, InvalidRosNamesFailTheLoadWithoutThrowing)
{
  {
    LogCapture capture;
    // A model named with a hyphen gives the plugins such a namespace.
    std::unique_ptr<LimbLayoutRegistry> registry;
    // The pointer lets the construction sit inside the macro while the object lives on for the
    // calls below.
    ASSERT_NO_THROW(registry.reset(new LimbLayoutRegistry("jaco-1", true)));
    EXPECT_EQ(-1, registry->loadParameters(true, false));
    EXPECT_FALSE(registry->waitToLoadParameters(1, 0.2, 0.1));
    EXPECT_TRUE(capture.contains(levels::Error, "the arm components namespace 'jaco-1' is not a valid ROS name"))
        << capture.dump();
  }

  // Everything needed for status 2 is present, so the -1 further down comes from the invalid
  // controller names alone.
  setRequired();
  setControllers();
  ros::param::set(key("gripper_velocity_controller_names"), Names{ "vel_g1", "bad name" });
  ros::param::set(key("arm_position_controller_names"), Names{ "bad name", "pos_a2", "pos_a3" });
  LogCapture capture;
  LimbLayoutRegistry registry(ns, false);
  EXPECT_EQ(-1, registry.loadParameters(true, false));
  for (const char* listKey : { "arm_position_controller_names", "gripper_velocity_controller_names" })
    EXPECT_TRUE(capture.contains(levels::Error, std::string("Parameter ") + listKey +
                                                    " holds the controller name 'bad name', which is not a valid "
                                                    "ROS name"))
        << capture.dump();

  // The failed load still keeps the joints and names it has read, so the lookup for a1 gets as far
  // as 'bad name'. It logs an error, leaves the gains alone and returns true.
  float p = 1, i = 2, d = 3;
  EXPECT_TRUE(registry.GetPosGains("a1", p, i, d));
  EXPECT_EQ((std::vector<float>{ 1, 2, 3 }), (std::vector<float>{ p, i, d }));
  EXPECT_TRUE(capture.contains(levels::Error, "cannot read the gains of controller 'bad name'")) << capture.dump();
}

TEST_F(RegistryParameters, MaxValsFallBackToZeroForShortListsAndRejectUnknownJoints)
{
  setRequired();
  ros::param::set(key("arm_joint_max_force"), std::vector<double>{ 4, 5 });
  ros::param::set(key("gripper_joints"), Names{ "g1", "g2" });
  ros::param::set(key("gripper_joint_max_vel"), std::vector<double>{ 0.5, 0.6 });
  ros::param::set(key("gripper_joint_max_force"), std::vector<double>{ 0.7 });
  LimbLayoutRegistry registry(ns, true);
  LogCapture capture;

  float maxForce = -1, maxVel = -1;
  EXPECT_TRUE(registry.GetMaxVals("a2", maxForce, maxVel));
  EXPECT_FLOAT_EQ(5, maxForce);
  EXPECT_FLOAT_EQ(2, maxVel);

  // a3 has a velocity limit of 3 but no third force entry. One missing value sets both results to
  // 0, so the known velocity is dropped as well.
  EXPECT_TRUE(registry.GetMaxVals("a3", maxForce, maxVel));
  EXPECT_FLOAT_EQ(0, maxForce);
  EXPECT_FLOAT_EQ(0, maxVel);
  EXPECT_TRUE(capture.contains(levels::Warn, "LimbLayoutRegistry does not have all max values for 'a3'. Will use 0 "
                                             "instead"));

  EXPECT_TRUE(registry.GetMaxVals("g1", maxForce, maxVel));
  EXPECT_FLOAT_EQ(0.7, maxForce);
  EXPECT_FLOAT_EQ(0.5, maxVel);
  EXPECT_TRUE(registry.GetMaxVals("g2", maxForce, maxVel));
  // The same shortage is logged as an error for a gripper joint, but as a warning for an arm
  // joint.
  EXPECT_TRUE(capture.contains(levels::Error, "LimbLayoutRegistry does not have all max values for 'g2'"));

  // Reset so that the checks below can tell untouched values from the 0 used for short lists.
  maxForce = -1, maxVel = -1;
  EXPECT_FALSE(registry.GetMaxVals("x", maxForce, maxVel));
  EXPECT_TRUE(capture.contains(levels::Error, "LimbLayoutRegistry does not maintain joint name 'x'"));
  EXPECT_FLOAT_EQ(-1, maxForce);
  EXPECT_FLOAT_EQ(-1, maxVel);
}

// Lookups on a description set in code: arm joints a1, a2 and gripper joint g1.
class RegistryLookups : public testing::Test
{
protected:
  // With false the constructor loads nothing, so the description comes from setValues() alone. It
  // fixes the joint order for this suite: a1 is 0, a2 is 1 and g1 is 2.
  RegistryLookups() : registry("", false)
  {
    registry.setValues("palm", "tip", Names{ "a1", "a2" }, Names{ "l1" }, Names{ "g1" }, Names{ "gl1" },
                       std::vector<float>{ 1, 2 }, std::vector<float>{ 3 });
  }

  // The lengths are deliberately not checked against each other, since several tests need arrays
  // shorter than the list of names.
  static sensor_msgs::JointState state(const Names& names, const std::vector<double>& positions,
                                       const std::vector<double>& velocities, const std::vector<double>& efforts)
  {
    sensor_msgs::JointState js;
    js.name = names;
    js.position = positions;
    js.velocity = velocities;
    js.effort = efforts;
    return js;
  }

  LimbLayoutRegistry registry;
  LogCapture capture;
};

TEST_F(RegistryLookups, JointIndicesAndGroupCodes)
{
  struct Case
  {
    Names names;
    int code;
    Indices idx;
  };
  // Code 0 means both groups are complete, 1 only the arm, 2 only the gripper, -1 neither. In the
  // first row a1 is at 3, a2 at 2 and g1 at 0, and x is ignored. With a1 and g1 alone the arm is
  // incomplete, so even the a1 that was found is given as -1. Of two equal names the first place
  // counts.
  const std::vector<Case> cases = {
    { { "g1", "x", "a2", "a1" }, 0, { 3, 2, 0 } },  { { "a1", "a2" }, 1, { 0, 1, -1 } },
    { { "g1" }, 2, { -1, -1, 0 } },                 { { "a1", "g1" }, 2, { -1, -1, 1 } },
    { { "a1", "x" }, -1, {} },                      { { "a1", "a1", "a2", "g1" }, 0, { 0, 2, 3 } },
  };
  for (const Case& c : cases)
  {
    // The old content shows that the result replaces the vector; with code -1 it ends up empty.
    Indices idx = { 42 };
    EXPECT_EQ(c.code, registry.getJointIndices(c.names, idx)) << testing::PrintToString(c.names);
    EXPECT_EQ(c.idx, idx) << testing::PrintToString(c.names);
  }
}

TEST_F(RegistryLookups, JointIndicesByModeServeOnlyCompleteGroups)
{
  Indices idx;
  // Mode 1 returns only the arm entries and mode 2 only the gripper entries, so the vector has the
  // length of that group.
  EXPECT_TRUE(registry.getJointIndices({ "g1", "a2", "a1" }, idx, 1));
  EXPECT_EQ((Indices{ 2, 1 }), idx);
  EXPECT_TRUE(registry.getJointIndices({ "g1", "a2", "a1" }, idx, 2));
  EXPECT_EQ((Indices{ 0 }), idx);
  // Mode 0 also accepts a single complete group. The caller must then expect -1, here for g1.
  EXPECT_TRUE(registry.getJointIndices({ "a1", "a2" }, idx, 0));
  EXPECT_EQ((Indices{ 0, 1, -1 }), idx);
  EXPECT_TRUE(registry.getJointIndices({ "a1", "a2" }, idx, 1));
  EXPECT_EQ((Indices{ 0, 1 }), idx);

  const Indices untouched = { 9 };
  for (const int mode : { 1, 2 })
  {
    idx = untouched;
    EXPECT_FALSE(registry.getJointIndices(mode == 1 ? Names{ "g1" } : Names{ "a1", "a2" }, idx, mode));
    EXPECT_EQ(untouched, idx) << "mode " << mode;
  }
  // On failure this overload leaves idx as it was, unlike the one that returns a code and empties
  // it. idx still holds the 9 from the last pass of the loop.
  EXPECT_FALSE(registry.getJointIndices({ "x" }, idx, 0));
  EXPECT_FALSE(registry.getJointIndices({ "a1", "a2", "g1" }, idx, 3));
  EXPECT_EQ(untouched, idx);
  EXPECT_TRUE(capture.contains(levels::Error, "Consistency: getJointIndices() must be called with mode 0, 1 or 2"));
}

TEST_F(RegistryLookups, RegistryWithoutGripperCountsAnEmptyGroupAsComplete)
{
  LimbLayoutRegistry armOnly("", false);
  armOnly.setValues("palm", "", Names{ "a1", "a2" }, Names(), Names(), Names(), {}, {});
  Indices idx;
  EXPECT_EQ(0, armOnly.getJointIndices({ "a2", "a1" }, idx));
  EXPECT_EQ((Indices{ 1, 0 }), idx);
  // The arm is incomplete and the empty gripper group counts as complete, hence code 2 although no
  // joint was found. Both entries are -1.
  EXPECT_EQ(2, armOnly.getJointIndices({ "a2" }, idx));
  EXPECT_EQ((Indices{ -1, -1 }), idx);
}

TEST_F(RegistryLookups, JointNamesAndMembership)
{
  // Existing content is not cleared: arm names go in front of it, gripper names after it, and the
  // prefix is put on every entry, including x. A caller who wants only the joints must pass an
  // empty vector.
  Names names = { "x" };
  registry.getJointNames(names, true, "P/");
  EXPECT_EQ((Names{ "P/a1", "P/a2", "P/x", "P/g1" }), names);
  names.clear();
  registry.getJointNames(names, false, "P/");
  EXPECT_EQ((Names{ "P/a1", "P/a2" }), names);

  EXPECT_TRUE(registry.isGripper("g1"));
  EXPECT_FALSE(registry.isGripper("a1"));
  EXPECT_EQ(1, registry.armJointNumber("a2"));
  EXPECT_EQ(-1, registry.armJointNumber("g1"));
  // Numbers count within the group, so g1 is 0 here although it is joint 2 in the combined order.
  EXPECT_EQ(0, registry.gripperJointNumber("g1"));
  EXPECT_EQ(-1, registry.gripperJointNumber("x"));
}

TEST_F(RegistryLookups, SettersReplaceOnlyTheirMembers)
{
  EXPECT_FALSE(registry.loadDefaults()) << "a plain registry has no defaults";
  EXPECT_EQ("palm", registry.getPalmLink());

  float p = 0, i = 0, d = 0;
  registry.setControllerNames({ "c1", "c2" }, true, 3);
  EXPECT_FALSE(registry.GetPosGains("a1", p, i, d)) << "kind 3 selects no list";
  registry.setControllerNames({ "c1", "c2" }, true, 1);
  EXPECT_FALSE(registry.GetPosGains("a1", p, i, d)) << "kind 1 is the velocity list";
  EXPECT_TRUE(registry.GetVelGains("a1", p, i, d));
  // GetPosGains() finds the names stored under kind 2, whereas 2 selects the efforts in
  // extractFromJointState().
  registry.setControllerNames({ "c3" }, false, 2);
  EXPECT_TRUE(registry.GetPosGains("g1", p, i, d));
}

TEST_F(RegistryLookups, ExtractOneKindOfOneGroup)
{
  // Values are stored in the order of the message, with an unknown joint in between, while the
  // results below must come out as a1, a2.
  const sensor_msgs::JointState armOnly = state({ "a2", "x", "a1" }, { 2, 0, 1 }, { 20, 0, 10 }, { 200, 0, 100 });
  std::vector<float> values;
  EXPECT_TRUE(registry.extractFromJointState(armOnly, 1, values, 0));
  EXPECT_EQ((std::vector<float>{ 1, 2 }), values);
  EXPECT_TRUE(registry.extractFromJointState(armOnly, 1, values, 1));
  EXPECT_EQ((std::vector<float>{ 10, 20 }), values);
  EXPECT_TRUE(registry.extractFromJointState(armOnly, 1, values, 2));
  EXPECT_EQ((std::vector<float>{ 100, 200 }), values);

  // Mode 0 needs both groups here, although getJointIndices() with mode 0 accepts the arm alone.
  // The code 1 in the message says that only the arm was found.
  EXPECT_FALSE(registry.extractFromJointState(armOnly, 0, values, 0));
  EXPECT_TRUE(capture.contains(levels::Error,
                               "Joint state does not contain the information requested with mode 0 (return code was 1)"));
  EXPECT_FALSE(registry.extractFromJointState(armOnly, 2, values, 0));

  // Empty velocities and efforts do no harm as long as only positions are asked for.
  const sensor_msgs::JointState all = state({ "g1", "a1", "a2" }, { 3, 1, 2 }, {}, {});
  EXPECT_TRUE(registry.extractFromJointState(all, 0, values, 0));
  EXPECT_EQ((std::vector<float>{ 1, 2, 3 }), values);
  EXPECT_TRUE(registry.extractFromJointState(all, 2, values, 0));
  EXPECT_EQ((std::vector<float>{ 3 }), values);
}

TEST_F(RegistryLookups, ExtractRefusesBadGroupsAndShortArrays)
{
  std::vector<float> values = { 42 };
  const sensor_msgs::JointState all = state({ "a1", "a2", "g1" }, { 1, 2, 3 }, { 10, 20, 30 }, { 100 });
  EXPECT_FALSE(registry.extractFromJointState(all, 3, values, 0));
  EXPECT_TRUE(capture.contains(levels::Error, "Consistency: mode has to be in the range 0..2"));
  EXPECT_EQ((std::vector<float>{ 42 }), values);

  EXPECT_FALSE(registry.extractFromJointState(state({ "x" }, { 1 }, {}, {}), 0, values, 0));
  EXPECT_TRUE(capture.contains(levels::Error, "Could not obtain indices of the arm joints in joint state"));

  // The message gives the array size, the joint's place in the message and its number in the
  // registry: g1 is at place 2, but there are only two positions.
  EXPECT_FALSE(registry.extractFromJointState(state({ "a1", "a2", "g1" }, { 1, 2 }, {}, {}), 0, values, 0));
  EXPECT_TRUE(capture.contains(levels::Error, "Inconsistency: JointState position vector was not of same size as "
                                              "names: 2 idx=2 i = 2"));

  // Positions-only joint states are common: velocities and efforts must not be read past their end.
  EXPECT_FALSE(registry.extractFromJointState(state({ "a1", "a2", "g1" }, { 1, 2, 3 }, {}, {}), 1, values, 1));
  EXPECT_TRUE(capture.contains(levels::Error, "Inconsistency: JointState velocity vector was not of same size as "
                                              "names: 0 idx=0 i = 0"));
  // The effort of a1 at place 0 exists, but a2 at place 1 is beyond the single entry.
  EXPECT_FALSE(registry.extractFromJointState(all, 0, values, 2));
  EXPECT_TRUE(capture.contains(levels::Error, "Inconsistency: JointState effort vector was not of same size as "
                                              "names: 1 idx=1 i = 1"));
}

TEST_F(RegistryLookups, ExtractIntoJointStateTakesAllKindsOrNothing)
{
  sensor_msgs::JointState out;
  // Marks the header, which the extraction must leave alone while it replaces names and values.
  out.header.frame_id = "kept";
  EXPECT_TRUE(registry.extractFromJointState(state({ "g1", "a2", "a1" }, { 3, 2, 1 }, { 30, 20, 10 },
                                                   { 300, 200, 100 }),
                                             1, out));
  EXPECT_EQ((Names{ "a1", "a2" }), out.name);
  EXPECT_EQ((std::vector<double>{ 1, 2 }), out.position);
  EXPECT_EQ((std::vector<double>{ 10, 20 }), out.velocity);
  EXPECT_EQ((std::vector<double>{ 100, 200 }), out.effort);
  EXPECT_EQ("kept", out.header.frame_id);

  const sensor_msgs::JointState before = out;
  // All positions are there and only velocities and efforts are missing, yet out must not change
  // at all, not even its names.
  EXPECT_FALSE(registry.extractFromJointState(state({ "a1", "a2", "g1" }, { 1, 2, 3 }, {}, {}), 0, out));
  EXPECT_EQ(before, out);
}

TEST_F(RegistryLookups, CopyToJointStateWritesOneArrayAndRefusesCallerErrors)
{
  sensor_msgs::JointState js = state({ "old" }, { 7 }, {}, { 8, 9 });
  const std::vector<float> one = { 0.5 };
  // Mode 2 picks the gripper and kind 1 the velocities. With false as the last argument the other
  // arrays keep their lengths, even the two efforts beside a single name.
  registry.copyToJointState(js, 2, &one, 1, false);
  EXPECT_EQ((Names{ "g1" }), js.name);
  EXPECT_EQ((std::vector<double>{ 0.5 }), js.velocity);
  EXPECT_EQ((std::vector<double>{ 7 }), js.position);
  EXPECT_EQ((std::vector<double>{ 8, 9 }), js.effort);

  // Without data only the names are set and all three arrays are brought to three entries, with
  // zeros added at the end. Old values stay at their index, not with their joint: the 0.5 written
  // for g1 now stands in the place of a1.
  registry.copyToJointState(js, 0, nullptr, 0, true);
  EXPECT_EQ((Names{ "a1", "a2", "g1" }), js.name);
  EXPECT_EQ((std::vector<double>{ 7, 0, 0 }), js.position);
  EXPECT_EQ((std::vector<double>{ 0.5, 0, 0 }), js.velocity);
  EXPECT_EQ((std::vector<double>{ 8, 9, 0 }), js.effort);

  const sensor_msgs::JointState before = js;
  // Mode 3 is out of range, and the next call offers one value for two arm joints. Each is refused
  // with one error before anything in js is changed.
  registry.copyToJointState(js, 3, &one, 0, true);
  registry.copyToJointState(js, 1, &one, 0, false);
  EXPECT_EQ(before, js);
  EXPECT_EQ(2u, capture.count(levels::Error, "Consistency: copyToJointState()")) << capture.dump();
}
