// The sim_host program with the ROS API plugin, as roslaunch runs it:
// remapping arguments reach ROS, a signal shuts ROS down only after the
// model plugins are gone, a ROS shutdown from outside stops the host, and
// the node's logger services leave it running.
#include <gtest/gtest.h>
#include <signal.h>

#include <ros/network.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>
#include <xmlrpcpp/XmlRpc.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <ros_test_support/child_process.h>
#include <ros_test_support/log_capture.h>
#include <ros_test_support/temporary_file.h>
#include <ros_test_support/wait.h>

namespace
{

const char* const kWorld = R"(<?xml version="1.0"?>
<sdf version="1.6">
  <world name="node_test">
    <model name="probe">
      <static>true</static>
      <link name="link"/>
      <plugin name="probe" filename=")" ROS_STATE_PROBE_PLUGIN R"("/>
    </model>
  </world>
</sdf>
)";

class SimHostNode : public ::testing::Test
{
protected:
  void SetUp() override
  {
    worldFile_.reset(new ros_test_support::TemporaryFile(kWorld, ".world"));
  }

  // The host as roslaunch starts it: remappings and the node name at the end.
  std::vector<std::string> command() const
  {
    return {SIM_HOST_PROGRAM, "-s", GAZEBO_ROS_API_PLUGIN, worldFile_->path(), "/clock:=/sim_clock",
            "__name:=simulator"};
  }

  // As the arm launch file starts it.
  std::vector<std::string> launchCommand() const
  {
    return {SIM_HOST_PROGRAM, "-s", GAZEBO_ROS_API_PLUGIN, worldFile_->path(), "__name:=gazebo"};
  }

  static std::string output(const ros_test_support::ChildProcess& host)
  {
    return host.standardOutput() + host.standardError();
  }

  // Counts the clock messages on `topic` from now on, in clocks_.
  void countClocks(const std::string& topic)
  {
    clockSubscriber_ = node_.subscribe<rosgraph_msgs::Clock>(
        topic, 10, [this](const rosgraph_msgs::Clock::ConstPtr&) { ++clocks_; });
    spinner_.start();
  }

  std::unique_ptr<ros_test_support::TemporaryFile> worldFile_;
  std::atomic<int> clocks_{0};
  ros::NodeHandle node_;
  ros::Subscriber clockSubscriber_;
  ros::AsyncSpinner spinner_{1};
};

TEST_F(SimHostNode, RemappedClockAndOrderlyStopOnSignal)
{
  countClocks("/sim_clock");
  ros_test_support::ChildProcess host(command());
  EXPECT_TRUE(ros_test_support::waitUntil([&] { return clocks_ > 10; }, 30.0)) << output(host);
  EXPECT_TRUE(ros_test_support::waitUntil([] { return ros::service::exists("/gazebo/spawn_sdf_model", false); }, 30.0));

  host.signal(SIGINT);
  ASSERT_EQ(host.wait(30.0), 0) << output(host);
  const std::string log = output(host);
  const std::string::size_type probeGone = log.find("Probe destroyed, ROS running: yes");
  const std::string::size_type rosDown = log.find("Shutting down ROS");
  ASSERT_NE(probeGone, std::string::npos) << log;
  ASSERT_NE(rosDown, std::string::npos) << log;
  EXPECT_LT(probeGone, rosDown) << log;
}

TEST_F(SimHostNode, StopsWhenItsNodeIsShutDownFromOutside)
{
  ros_test_support::ChildProcess host(command());
  std::string uri;
  ASSERT_TRUE(ros_test_support::waitUntil(
      [&] {
        XmlRpc::XmlRpcValue args, result, payload;
        args[0] = ros::this_node::getName();
        args[1] = "/simulator";
        if (!ros::master::execute("lookupNode", args, result, payload, false))
          return false;
        uri = static_cast<std::string>(payload);
        return ros::service::exists("/gazebo/spawn_sdf_model", false);
      },
      30.0))
      << output(host);

  // What `rosnode kill` does.
  std::string hostName;
  uint32_t port = 0;
  ASSERT_TRUE(ros::network::splitURI(uri, hostName, port));
  XmlRpc::XmlRpcClient client(hostName.c_str(), static_cast<int>(port), "/");
  XmlRpc::XmlRpcValue args, result;
  args[0] = ros::this_node::getName();
  args[1] = "test asks the simulator to stop";
  ASSERT_TRUE(client.execute("shutdown", args, result));

  ASSERT_EQ(host.wait(30.0), 0) << output(host);
  EXPECT_NE(output(host).find("ROS has shut down; stopping the simulator"), std::string::npos)
      << output(host);
}

// What `rosconsole list`, `rosconsole set` and rqt_logger_level ask: roscpp's
// own "get_loggers" would destroy log4cxx's logger repository and the next
// new logger would crash the simulator.
TEST_F(SimHostNode, LoggerServicesLeaveItSteppingAndAnswering)
{
  countClocks("/clock");
  ros_test_support::ChildProcess host(launchCommand());
  ASSERT_TRUE(ros_test_support::waitUntil([] { return ros::service::exists("/gazebo/spawn_sdf_model", false); }, 30.0))
      << output(host);

  for (int call = 0; call < 3; ++call)
    EXPECT_EQ("info", ros_test_support::loggersServedBy("/gazebo")["ros.gazebo_ros_api"]) << call << output(host);
  const ros_test_support::ProgramResult listed = ros_test_support::runProgram({"rosconsole", "list", "/gazebo"});
  EXPECT_EQ(0, listed.exitStatus) << listed.err;
  EXPECT_TRUE(ros_test_support::contains(listed.out, "ros.gazebo_ros_api\n")) << listed.out;

  // A logger that does not exist yet is one log4cxx must create.
  EXPECT_TRUE(ros_test_support::setLoggerLevelOf("/gazebo", "ros.gazebo_ros_api.logger_services_test", "debug"));
  const ros_test_support::ProgramResult set =
      ros_test_support::runProgram({"rosconsole", "set", "/gazebo", "ros.gazebo_ros_api", "debug"});
  EXPECT_EQ(0, set.exitStatus) << set.err;

  const int clocksBefore = clocks_;
  EXPECT_TRUE(ros_test_support::waitUntil([&] { return clocks_ > clocksBefore + 10; }, 30.0)) << output(host);
  std::map<std::string, std::string> levels = ros_test_support::loggersServedBy("/gazebo");
  EXPECT_EQ("debug", levels["ros.gazebo_ros_api"]);
  EXPECT_EQ("debug", levels["ros.gazebo_ros_api.logger_services_test"]);
  EXPECT_TRUE(host.running()) << output(host);

  host.signal(SIGINT);
  EXPECT_EQ(host.wait(30.0), 0) << output(host);
}

}  // namespace
