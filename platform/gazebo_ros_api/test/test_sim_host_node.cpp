// The sim_host program with the ROS API plugin, as roslaunch runs it:
// remapping arguments reach ROS, a signal shuts ROS down only after the
// model plugins are gone, and a ROS shutdown from outside stops the host.
#include <gtest/gtest.h>
#include <signal.h>

#include <ros/network.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>
#include <xmlrpcpp/XmlRpc.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <ros_test_support/child_process.h>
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

  static std::string output(const ros_test_support::ChildProcess& host)
  {
    return host.standardOutput() + host.standardError();
  }

  std::unique_ptr<ros_test_support::TemporaryFile> worldFile_;
};

TEST_F(SimHostNode, RemappedClockAndOrderlyStopOnSignal)
{
  std::atomic<int> clocks{0};
  ros::NodeHandle node;
  ros::Subscriber subscriber = node.subscribe<rosgraph_msgs::Clock>(
      "/sim_clock", 10, [&](const rosgraph_msgs::Clock::ConstPtr&) { ++clocks; });
  ros::AsyncSpinner spinner(1);
  spinner.start();

  ros_test_support::ChildProcess host(command());
  EXPECT_TRUE(ros_test_support::waitUntil([&] { return clocks > 10; }, 30.0)) << output(host);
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

}  // namespace
