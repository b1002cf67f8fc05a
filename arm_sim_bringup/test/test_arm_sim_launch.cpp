// The launch file as a user runs it, on the test's master, with the
// perception nodes left out: the simulator comes up on the demo world with
// its ROS node, simulated time and the arm description, the arm plays
// MotionDemoClient's goal, and everything stops on Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>

#include <gazebo_msgs/SpawnModel.h>
#include <geometry_msgs/PoseStamped.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <ros_test_support/child_process.h>
#include <ros_test_support/launched_system.h>
#include <ros_test_support/wait.h>

namespace
{

TEST(Launch, WithoutPerceptionRunsTheSimulatorAndTheArm)
{
  std::atomic<double> clock{0.0};
  ros::NodeHandle node;
  ros::Subscriber subscriber = node.subscribe<rosgraph_msgs::Clock>(
      "/clock", 10, [&](const rosgraph_msgs::Clock::ConstPtr& message) { clock = message->clock.toSec(); });
  ros::AsyncSpinner spinner(1);
  spinner.start();

  ros_test_support::LaunchedSystem launch(CATKIN_DEVEL_PREFIX, "arm_sim_bringup", "arm_sim.launch",
                                         {"perception:=false"});
  const auto output = [&] { return launch.output(); };
  // The physics service is advertised after the spawn service.
  ASSERT_TRUE(launch.waitForServices({"/gazebo/spawn_sdf_model", "/gazebo/set_physics_properties",
                                      "/sim_world_reporters/world/request_object"},
                                     120.0))
      << output();
  EXPECT_FALSE(ros::service::exists("/recognize_object", false));
  EXPECT_FALSE(ros::service::exists("/register_object", false));

  bool simTime = false;
  EXPECT_TRUE(ros::param::get("/use_sim_time", simTime));
  EXPECT_TRUE(simTime);
  std::vector<std::string> joints;
  EXPECT_TRUE(ros::param::get("/jaco/arm_joints", joints));
  EXPECT_EQ(joints.size(), 6u);

  ASSERT_TRUE(ros_test_support::waitUntil([&] { return clock.load() > 0.0; }, 30.0)) << output();
  const double first = clock.load();
  EXPECT_TRUE(ros_test_support::waitUntil([&] { return clock.load() >= first + 0.2; }, 30.0)) << output();

  // A spawned body with the demo's pose reporter publishes where it is.
  std::atomic<double> height{0.0};
  ros::Subscriber poses = node.subscribe<geometry_msgs::PoseStamped>(
      "/probe_block/pose", 10,
      [&](const geometry_msgs::PoseStamped::ConstPtr& pose) { height = pose->pose.position.z; });
  gazebo_msgs::SpawnModel spawn;
  spawn.request.model_name = "probe_block";
  spawn.request.model_xml =
      "<sdf version='1.6'><model name='b'><link name='link'><inertial><mass>0.1</mass></inertial>"
      "<collision name='c'><geometry><box><size>0.05 0.05 0.05</size></box></geometry></collision>"
      "</link><plugin name='pose' filename='libpose_reporter_plugin.so'/></model></sdf>";
  spawn.request.initial_pose.position.x = 0.3;
  spawn.request.initial_pose.position.z = 1.0;
  spawn.request.initial_pose.orientation.w = 1.0;
  ASSERT_TRUE(ros::service::call("/gazebo/spawn_sdf_model", spawn));
  ASSERT_TRUE(spawn.response.success) << spawn.response.status_message;
  ros_test_support::waitUntil([&] { return std::abs(height.load() - 0.775) <= 0.003; }, 30.0);
  EXPECT_NEAR(height.load(), 0.775, 0.003) << "the block should rest on the table";

  const ros_test_support::ProgramResult demo =
      ros_test_support::runProgram({CATKIN_DEVEL_PREFIX "/lib/arm_sim_demos/MotionDemoClient"}, 120.0);
  EXPECT_EQ(0, demo.exitStatus) << demo.out << demo.err;
  EXPECT_TRUE(ros_test_support::contains(demo.out + demo.err, "Action finished: SUCCEEDED")) << demo.out << demo.err;

  EXPECT_EQ(launch.stop(), 0) << output();
  EXPECT_NE(output().find("sim_host: stopped"), std::string::npos) << output();
}

}  // namespace
