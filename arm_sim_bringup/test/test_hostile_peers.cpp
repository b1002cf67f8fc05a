// Requests of careless or hostile peers against the system as the launch file
// starts it: a model with a plugin of another kind, a second copy of the arm,
// parts of the arm's plugins on another model, a burst of trajectory goals, a
// model named as a part of the arm.
// Each is refused or answered in full, and afterwards the simulator lives,
// its clock goes on and a valid request of the same kind is served.
#include <gtest/gtest.h>

#include <actionlib/client/simple_action_client.h>
#include <control_msgs/FollowJointTrajectoryAction.h>
#include <gazebo_msgs/SpawnModel.h>
#include <nav_msgs/GetMap.h>
#include <nav_msgs/OccupancyGrid.h>
#include <percept_msgs/ObjectInfo.h>
#include <rosgraph_msgs/Clock.h>
#include <sensor_msgs/JointState.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <ros_test_support/message_recorder.h>
#include <ros_test_support/wait.h>

#include "demo_world.h"

using arm_sim_bringup_test::DemoWorld;
using ros_test_support::MessageRecorder;
using ros_test_support::waitUntil;

namespace
{

// Registered during static initialisation, so it is in place before the tests run; gtest takes
// ownership of the pointer. All tests here share this one world, and the models they spawn stay in
// it, so names and places must not collide between tests.
testing::Environment* const kWorld = testing::AddGlobalTestEnvironment(new DemoWorld(false));

// The burst test appends "/goal" and "/result" to reach the raw topics, while the action client
// takes the name as it stands.
const char* const kAction = "/jaco/joint_trajectory_action";

std::string armModel()
{
  // The stream buffer iterators keep all whitespace. A file that does not open gives an empty
  // string, without a failure at this point.
  std::ifstream in(ARM_SIM_BRINGUP_DIR "/models/jaco/model.sdf");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The arm model with its plugin elements replaced by `plugins`.
std::string armWithPlugins(const std::string& plugins)
{
  // Cuts from the first "<plugin " to the end of the last "</plugin>", so whatever stands between
  // two plugins goes as well.
  std::string arm = armModel();
  const size_t first = arm.find("<plugin ");
  const size_t end = arm.rfind("</plugin>") + std::string("</plugin>").size();
  // The ASSERT_ macros return void and cannot be used in a function with a result, hence EXPECT_
  // in these helpers.
  EXPECT_NE(first, std::string::npos);
  return arm.replace(first, end - first, plugins);
}

// A cube of 0.3 m with `plugins` placed after its link, as children of the model. Spawned at z =
// 0.2, its lower face is at 0.2 - 0.15 = 0.05, just above the floor.
std::string box(const std::string& plugins = "")
{
  return "<sdf version='1.6'><model name='box'><link name='link'><inertial><mass>0.5</mass>"
         "<inertia><ixx>1e-3</ixx><iyy>1e-3</iyy><izz>1e-3</izz></inertia></inertial>"
         "<collision name='c'><geometry><box><size>0.3 0.3 0.3</size></box></geometry></collision></link>" +
         plugins + "</model></sdf>";
}

std::string plugin(const std::string& name, const std::string& file, const std::string& elements)
{
  return "<plugin name='" + name + "' filename='" + file + "'>" + elements + "</plugin>";
}

// Gives a plugin the arm's namespace. On another model this is what makes the plugin's topics
// clash with those of jaco.
const std::string kArmNamespace = "<robot_components_namespace>jaco</robot_components_namespace>";

// Checks only that the call itself went through. Whether the spawn succeeded is left to the caller
// in the response, so the same helper serves refusals and valid requests.
gazebo_msgs::SpawnModel::Response spawn(const std::string& name, const std::string& xml, double x, double y)
{
  gazebo_msgs::SpawnModel spawn;
  spawn.request.model_name = name;
  spawn.request.model_xml = xml;
  spawn.request.initial_pose.position.x = x;
  spawn.request.initial_pose.position.y = y;
  spawn.request.initial_pose.position.z = 0.2;
  // A new message has an all-zero quaternion, which is no rotation; w = 1 makes it the identity.
  spawn.request.initial_pose.orientation.w = 1.0;
  EXPECT_TRUE(ros::service::call("/gazebo/spawn_sdf_model", spawn)) << DemoWorld::output();
  return spawn.response;
}

// Asks the world's object lookup instead of relying on the spawn reply, so a model that was
// refused but inserted all the same would show.
bool inWorld(const std::string& name)
{
  percept_msgs::ObjectInfo lookup;
  lookup.request.name = name;
  EXPECT_TRUE(ros::service::call("/sim_world_reporters/world/request_object", lookup));
  return lookup.response.success;
}

class HostilePeers : public testing::Test
{
protected:
  void SetUp() override
  {
    // The callback runs on the spinner's thread while the test body blocks in service calls and
    // waits, so the clock keeps being recorded meanwhile.
    clock_ = node_.subscribe<rosgraph_msgs::Clock>(
        "/clock", 10, [this](const rosgraph_msgs::Clock::ConstPtr& message) { time_ = message->clock.toSec(); });
    spinner_.start();
  }

  /// The clock advances and a valid spawn is served.
  void expectServing(double x, double y)
  {
    // Compares with the time at entry, so a clock that stopped earlier in the test is noticed even
    // though messages had arrived before.
    const double start = time_;
    EXPECT_TRUE(waitUntil([&] { return time_ > start + 0.05; }, 30.0))
        << "the clock stands at " << time_ << "\n" << DemoWorld::output();
    // The boxes are never removed, so each needs a new name: valid_0, valid_1 and so on.
    const std::string name = "valid_" + std::to_string(valid_++);
    const gazebo_msgs::SpawnModel::Response served = spawn(name, box(), x, y);
    EXPECT_TRUE(served.success) << served.status_message;
  }

  /// The arm joints and where they are now, from its joint states.
  static control_msgs::FollowJointTrajectoryGoal holdGoal(double seconds)
  {
    MessageRecorder<sensor_msgs::JointState> states("/jaco/joint_state", 10);
    EXPECT_TRUE(states.waitForCount(1, 30.0)) << DemoWorld::output();
    const sensor_msgs::JointState state = states.messages().front();
    control_msgs::FollowJointTrajectoryGoal goal;
    trajectory_msgs::JointTrajectoryPoint point;
    // Names and positions are parallel arrays; the loop stops at the shorter one. The filter takes
    // jaco_arm_0_joint and leaves out finger joints such as jaco_finger_joint_0.
    for (size_t i = 0; i < state.name.size() && i < state.position.size(); ++i)
      if (state.name[i].find("_arm_") != std::string::npos)
      {
        goal.trajectory.joint_names.push_back(state.name[i]);
        point.positions.push_back(state.position[i]);
      }
    EXPECT_EQ(goal.trajectory.joint_names.size(), 6u);
    // The only point repeats the present positions, so the arm stays where it is and the goal
    // merely takes `seconds` to play.
    point.time_from_start = ros::Duration(seconds);
    goal.trajectory.points = {point};
    return goal;
  }

  ros::NodeHandle node_;
  ros::Subscriber clock_;
  ros::AsyncSpinner spinner_{1};
  // Written by the spinner's thread and read by the test's, hence atomic.
  std::atomic<double> time_{0.0};
  // Static because gtest builds a new fixture object for each test, and a plain member would start
  // the names at valid_0 again.
  static int valid_;
};

int HostilePeers::valid_ = 0;

TEST_F(HostilePeers, APluginOfAnotherKindIsRefusedAndChangesNothing)
{
  // The host creates each to learn its kind and destroys it: none may take ROS or a service with it.
  const struct
  {
    std::string file, kind;
  } rows[] = {
      {"libgazebo_ros_api_plugin.so", "system"},
      {"libSimAddonBootstrap.so", "system"},
      {"libSimItemCatalog.so", "world"},
      {"libSimGridMapper.so", "world"},
  };
  // Steps of 0.5 keep the 0.3 m boxes that stay behind 0.2 m apart.
  double x = -2.0;
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.file);
    // Each row uses the name "foreign" again, which also relies on the previous refusal having
    // left no such model.
    const gazebo_msgs::SpawnModel::Response refused = spawn("foreign", box(plugin("p", row.file, "")), x, -6.0);
    EXPECT_FALSE(refused.success);
    EXPECT_NE(refused.status_message.find("it holds a " + row.kind + " plugin, not a model plugin"),
              std::string::npos)
        << refused.status_message;
    EXPECT_FALSE(inWorld("foreign"));
    // A map service that still answers with cells shows that creating and destroying the plugin
    // did not take it down.
    nav_msgs::GetMap map;
    EXPECT_TRUE(ros::service::call("/dynamic_map", map));
    EXPECT_FALSE(map.response.map.data.empty());
    expectServing(x, -7.0);
    x += 0.5;
  }
}

TEST_F(HostilePeers, AModelWhosePluginsWouldServeTheArmsNamesIsRefusedWithNothingInserted)
{
  const struct
  {
    // `served` is the name the refusal has to quote, together with jaco as the model that holds
    // it.
    std::string what, name, xml, served;
  } rows[] = {
      {"a copy of the arm", "jaco_clone", armModel(), "/jaco/joint_trajectory_action"},
      {"the joint state plugin on a box", "state_box",
       box(plugin("joint_reporter", "libsim_joint_reporter.so", kArmNamespace)), "/jaco/joint_state"},
      {"the joint command plugin on a box", "command_box",
       box(plugin("joint_command_sink", "libsim_joint_command_sink.so", kArmNamespace)), "/jaco/joint_control"},
  };
  double x = 2.0;
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.what);
    const gazebo_msgs::SpawnModel::Response refused = spawn(row.name, row.xml, x, -3.0);
    EXPECT_FALSE(refused.success);
    EXPECT_NE(refused.status_message.find("would serve " + row.served + ", which model jaco"), std::string::npos)
        << refused.status_message;
    EXPECT_FALSE(inWorld(row.name));
    expectServing(x, -4.0);
    x += 0.5;
  }

  // A second arm under names of its own, as the README has it: the joint
  // control and trajectory plugins, with an action of its own.
  ros::param::set("/jaco_second/action_topic", "/jaco_second/joint_trajectory_action");
  // The trajectory namespace matches the parameter set above, which gives this arm its own action
  // name. The joint reporter and command sink are left out, so /jaco/joint_state and
  // /jaco/joint_control are not claimed again.
  const gazebo_msgs::SpawnModel::Response second = spawn(
      "jaco_second",
      armWithPlugins(plugin("joint_driver", "libsim_joint_driver_pid.so", kArmNamespace) +
                     plugin("motion_server", "libsim_motion_server.so",
                            kArmNamespace + "<trajectory_param_namespace>jaco_second</trajectory_param_namespace>")),
      -3.0, 3.0);
  EXPECT_TRUE(second.success) << second.status_message;
  actionlib::SimpleActionClient<control_msgs::FollowJointTrajectoryAction> secondArm(
      "/jaco_second/joint_trajectory_action");
  EXPECT_TRUE(secondArm.waitForServer(ros::Duration(30.0))) << DemoWorld::output();

  // The arm's own joint states still come from the arm alone.
  MessageRecorder<sensor_msgs::JointState> states("/jaco/joint_state", 1000);
  // With 200 messages, a second publisher on the topic would have its states mixed in, and a first
  // joint standing elsewhere would leave the 0.05 band around the first message.
  ASSERT_TRUE(states.waitForCount(200, 30.0));
  const std::vector<sensor_msgs::JointState> recorded = states.messages();
  for (const sensor_msgs::JointState& state : recorded)
    ASSERT_NEAR(state.position.at(0), recorded.front().position.at(0), 0.05);
}

// Goals go out on the raw topic because a SimpleActionClient follows one goal at a time and would
// lose track of the earlier ones.
TEST_F(HostilePeers, EveryGoalOfABurstGetsAResult)
{
  const int kGoals = 200;
  const control_msgs::FollowJointTrajectoryGoal hold = holdGoal(1.0);

  MessageRecorder<control_msgs::FollowJointTrajectoryActionResult> results(std::string(kAction) + "/result", 1000);
  // The queue holds the whole burst, so publishing faster than the connection sends drops no goal
  // on this side.
  ros::Publisher goals = node_.advertise<control_msgs::FollowJointTrajectoryActionGoal>(
      std::string(kAction) + "/goal", kGoals);
  // The topic is not latched: goals published before the server has connected would be lost and
  // never answered. The result side is awaited for the same reason.
  ASSERT_TRUE(waitUntil([&] { return goals.getNumSubscribers() > 0; }, 30.0));
  ASSERT_TRUE(results.waitForPublisher(30.0));
  std::set<std::string> sent;
  for (int i = 0; i < kGoals; ++i)
  {
    control_msgs::FollowJointTrajectoryActionGoal goal;
    goal.header.stamp = ros::Time::now();
    goal.goal_id.id = "burst_" + std::to_string(i);
    goal.goal_id.stamp = goal.header.stamp;
    goal.goal = hold;
    goals.publish(goal);
    sent.insert(goal.goal_id.id);
  }
  // Collects ids whatever the result's status, so a preempted or rejected goal counts as answered,
  // and two results for one goal count once.
  const auto answered = [&] {
    std::set<std::string> ids;
    for (const auto& result : results.messages())
      ids.insert(result.status.goal_id.id);
    return ids;
  };
  // Equality of the sets also fails on a result for an id that was not sent.
  EXPECT_TRUE(waitUntil([&] { return answered() == sent; }, 60.0))
      << answered().size() << " of " << kGoals << " goals got a result";

  // And the next goal plays to its end.
  actionlib::SimpleActionClient<control_msgs::FollowJointTrajectoryAction> arm(kAction);
  ASSERT_TRUE(arm.waitForServer(ros::Duration(30.0)));
  // Each poll sends a new goal from freshly read positions, so one that does not succeed is
  // followed by another until the limit. The state is read only once a result has come.
  ASSERT_TRUE(waitUntil(
      [&] {
        arm.sendGoal(holdGoal(0.5));
        return arm.waitForResult(ros::Duration(30.0)) &&
               arm.getState() == actionlib::SimpleClientGoalState::SUCCEEDED;
      },
      60.0));
  expectServing(2.0, 4.0);
}

TEST_F(HostilePeers, AModelNamedAsAPartOfTheArmIsRefusedAndAModelNamedLikeTheArmIsMapped)
{
  // Gazebo separates the parts of a scoped name with "::", so this name would read as something
  // inside jaco.
  const gazebo_msgs::SpawnModel::Response refused = spawn("jaco::hidden", box(), 4.0, 4.0);
  EXPECT_FALSE(refused.success);
  EXPECT_NE(refused.status_message.find("holds '::'"), std::string::npos) << refused.status_message;
  EXPECT_FALSE(inWorld("jaco::hidden"));
  expectServing(5.0, 5.0);

  // Cell j of row i lies at x = -10 + (j + 1) r, y = -10 + i r: (4.0, 4.0) is row 140, cell 139.
  MessageRecorder<nav_msgs::OccupancyGrid> maps("/map", 10);
  ASSERT_TRUE(maps.waitForPublisher(30.0));
  // Takes the spot of the refused model. Its name begins with "jaco", yet it must appear in the
  // map, unlike the arm itself.
  ASSERT_TRUE(spawn("jaco_block", box(), 4.0, 4.0).success);
  EXPECT_TRUE(waitUntil(
      [&] {
        const std::vector<nav_msgs::OccupancyGrid> published = maps.messages();
        // Cells are stored row by row; with a width of 199 this is index 140 * 199 + 139 = 27999.
        // The value 100 means occupied. Only the newest map is judged, since earlier ones may
        // predate the block.
        return !published.empty() && published.back().data.at(140 * published.back().info.width + 139) == 100;
      },
      60.0));
}

}  // namespace
