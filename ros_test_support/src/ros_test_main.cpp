// main() of every ROS test binary: one private master for the whole binary.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <memory>
#include <string>

#include "ros_test_support/private_master.h"

namespace
{

// A node name ROS accepts, from the binary's file name.
std::string nodeNameFor(const char* argv0)
{
  std::string name = argv0;
  const std::string::size_type slash = name.rfind('/');
  if (slash != std::string::npos)
    name = name.substr(slash + 1);
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_')
      c = '_';
  if (name.empty() || !isalpha(static_cast<unsigned char>(name[0])))
    name = "test_" + name;
  return name;
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<ros_test_support::PrivateMaster> master(new ros_test_support::PrivateMaster());
  ros::init(argc, argv, nodeNameFor(argv[0]), ros::init_options::NoSigintHandler);
  // Started here, ROS outlives the node handles of each test: otherwise the
  // last one to go shuts ROS down, and rosconsole with it, for later tests.
  ros::start();
  const int result = RUN_ALL_TESTS();
  ros::shutdown();
  master.reset();
  return result;
}
