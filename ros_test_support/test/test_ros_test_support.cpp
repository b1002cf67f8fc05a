#include <gtest/gtest.h>
#include <ros/ros.h>
#include <std_msgs/String.h>

#include <cstdlib>
#include <string>

#include "ros_test_support/child_process.h"
#include "ros_test_support/log_capture.h"
#include "ros_test_support/private_master.h"

using ros_test_support::ChildProcess;
using ros_test_support::LogCapture;
using ros_test_support::runProgram;

TEST(PrivateMaster, MasterOfThisBinaryAnswersOnItsOwnPort)
{
  const std::string uri = std::getenv("ROS_MASTER_URI");
  EXPECT_EQ(uri, ros::master::getURI());
  EXPECT_TRUE(ros::master::check());
  EXPECT_NE(uri.find("localhost:"), std::string::npos);
}

TEST(PrivateMaster, SecondMasterUsesAnotherPortAndRestoresTheUri)
{
  const std::string before = std::getenv("ROS_MASTER_URI");
  {
    ros_test_support::PrivateMaster second;
    EXPECT_NE(second.uri(), before);
    EXPECT_EQ(second.uri(), std::getenv("ROS_MASTER_URI"));
  }
  EXPECT_EQ(before, std::getenv("ROS_MASTER_URI"));
}

TEST(LogCapture, RecordsLevelAndText)
{
  LogCapture capture;
  ROS_INFO_NAMED("demo", "loaded %d joints", 9);
  ROS_ERROR("missing key '%s'", "arm_joints");
  EXPECT_TRUE(capture.contains(ros::console::levels::Info, "loaded 9 joints"));
  EXPECT_TRUE(capture.contains(ros::console::levels::Error, "missing key 'arm_joints'"));
  EXPECT_FALSE(capture.contains(ros::console::levels::Warn, "missing key"));
  capture.clear();
  EXPECT_TRUE(capture.entries().empty());
}

TEST(ChildProcess, ChildSeesThePrivateMaster)
{
  // A topic published here is listed by rostopic in a child process.
  ros::NodeHandle node;
  ros::Publisher publisher = node.advertise<std_msgs::String>("/support_probe", 1, true);
  const ros_test_support::ProgramResult result = runProgram({ "rostopic", "list" }, 30.0);
  EXPECT_EQ(0, result.exitStatus) << result.err;
  EXPECT_NE(result.out.find("/support_probe"), std::string::npos) << result.out;
}

TEST(ChildProcess, ReportsExitStatusSignalAndMissingProgram)
{
  EXPECT_EQ(3, runProgram({ "sh", "-c", "echo out; echo err >&2; exit 3" }).exitStatus);
  EXPECT_EQ(127, runProgram({ "/nonexistent/program" }).exitStatus);

  ChildProcess sleeper({ "sleep", "30" });
  EXPECT_EQ(-1, sleeper.wait(0.1));
  sleeper.signal(SIGTERM);
  EXPECT_EQ(128 + SIGTERM, sleeper.wait(5.0));
}
