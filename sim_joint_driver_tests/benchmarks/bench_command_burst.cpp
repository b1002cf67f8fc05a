// What a burst of large joint commands leaves in the simulator: the
// simulator program on the demo world (paced at 1 kHz, with the ROS API
// plugin), and this process publishing 150 commands of 10 MB each (names
// that are no joints, the slowest kind to apply) as fast as it can. Prints
// the simulator's resident memory before, at its peak and after the burst;
// not a test.
//
//   bench_command_burst [COUNT MEGABYTES]   (default 150 10)
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <gazebo_ros_api_testing/RosApiWorld.h>
#include <ros/ros.h>
#include <ros_test_support/child_process.h>
#include <ros_test_support/private_master.h>
#include <ros_test_support/wait.h>
#include <sensor_msgs/JointState.h>

namespace
{

using Clock = std::chrono::steady_clock;
const std::string kBringupDir = ARM_SIM_BRINGUP_DIR;

/// One line of a process's status file, in KiB (VmRSS).
long statusKiB(const std::string& file, const std::string& key)
{
  std::ifstream status(file);
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, key.size(), key) == 0)
      return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

sensor_msgs::JointState command(size_t megabytes)
{
  sensor_msgs::JointState message;
  size_t bytes = 0;
  for (size_t i = 0; bytes < megabytes * 1000000; ++i)
  {
    message.name.push_back("no_joint_" + std::to_string(i));
    bytes += 4 + message.name.back().size();
  }
  message.position.assign(message.name.size(), 0.0);
  return message;
}

int run(int count, size_t megabytes)
{
  ros_test_support::PrivateMaster master;
  gazebo_ros_api::testing::loadParameters(kBringupDir + "/config/jaco_arm.yaml");
  setenv("GAZEBO_PLUGIN_PATH", SIM_JOINT_DRIVER_PLUGIN_DIR, 1);
  setenv("GAZEBO_MODEL_PATH", (kBringupDir + "/models").c_str(), 1);
  ros_test_support::ChildProcess simulator(
      { SIM_HOST_PROGRAM, "-s", GAZEBO_ROS_API_PLUGIN, kBringupDir + "/worlds/arm_demo.world" });

  int argc = 1;
  char name[] = "command_burst";
  char* argv[] = { name, nullptr };
  ros::init(argc, argv, "command_burst", ros::init_options::NoSigintHandler);
  ros::NodeHandle node;
  ros::Publisher publisher = node.advertise<sensor_msgs::JointState>("/joint_control", count);
  const sensor_msgs::JointState message = command(megabytes);
  if (!ros_test_support::waitUntil([&] { return publisher.getNumSubscribers() > 0; }, 60.0))
  {
    std::fprintf(stderr, "the simulator does not subscribe: %s\n", simulator.standardError().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::string status = "/proc/" + std::to_string(simulator.pid()) + "/status";
  const long before = statusKiB(status, "VmRSS:");

  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i)
    publisher.publish(message);
  long peak = before;
  while (Clock::now() - start < std::chrono::seconds(30))
  {
    peak = std::max(peak, statusKiB(status, "VmRSS:"));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const long after = statusKiB(status, "VmRSS:");
  simulator.signal(SIGINT);
  simulator.wait(30.0);
  std::printf("%d joint commands of %zu MB published at once to the simulator on the demo world, paced at 1 kHz:\n",
              count, megabytes);
  std::printf("  resident memory: before %.1f MB, peak %.1f MB (+%.1f), 30 s after the burst began %.1f MB (+%.1f)\n",
              before / 1024.0, peak / 1024.0, (peak - before) / 1024.0, after / 1024.0, (after - before) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  const int count = argc == 3 ? std::atoi(argv[1]) : 150;
  const size_t megabytes = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 10;
  return run(count, megabytes);
}
