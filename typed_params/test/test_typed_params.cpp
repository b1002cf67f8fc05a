/*
 * Stores parameters of several types on the ROS parameter server, then reads them back through
 * typed_params::read and checks value, result and log. One log capture spans all reads, so its
 * final count covers the whole test. The variables are reused between reads, which shows whether a
 * failed read replaces an old value.
 */
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <string>

#include "ros_test_support/log_capture.h"
#include "typed_params/typed_params.h"

namespace
{

const ros::console::Level WARN = ros::console::levels::Warn;

TEST(TypedParams, ReadsTheTypeAskedForAndWarnsAboutAnyOther)
{
  ros::NodeHandle node("/typed");
  ros::param::set("/typed/flag", true);
  ros::param::set("/typed/flag_text", std::string("true"));
  ros::param::set("/typed/rate", 5);
  ros::param::set("/typed/rate_text", std::string("5"));
  ros::param::set("/typed/name", std::string("/a/topic"));
  ros::param::set("/typed/name_number", 7);
  ros::param::set("/typed/number_int", 3);

  ros_test_support::LogCapture log;
  bool flag = false;
  EXPECT_TRUE(typed_params::read(node, "flag", flag, false));
  EXPECT_TRUE(flag);
  // The flag is still true from the read before, so false afterwards proves that the default was
  // written.
  EXPECT_FALSE(typed_params::read(node, "flag_text", flag, false));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(log.contains(WARN, "Parameter /typed/flag_text should be a bool (true or false); using its default false"))
      << log.dump();

  int rate = 0;
  EXPECT_TRUE(typed_params::read(node, "rate", rate, 1));
  EXPECT_EQ(5, rate);
  EXPECT_FALSE(typed_params::read(node, "rate_text", rate, 1));
  EXPECT_EQ(1, rate);
  EXPECT_TRUE(log.contains(WARN, "/typed/rate_text should be an integer")) << log.dump();

  std::string name;
  EXPECT_TRUE(typed_params::read(node, "name", name, std::string("fallback")));
  EXPECT_EQ("/a/topic", name);
  EXPECT_FALSE(typed_params::read(node, "name_number", name, std::string("fallback")));
  EXPECT_EQ("fallback", name);
  EXPECT_TRUE(log.contains(WARN, "/typed/name_number should be a string")) << log.dump();

  // An integer is a number too.
  double number = 0.0;
  // The stored 3 is converted to 3.0 without a warning, and the default 1.5 is not used.
  EXPECT_TRUE(typed_params::read(node, "number_int", number, 1.5));
  EXPECT_EQ(3.0, number);

  // Absent: the default, silently.
  EXPECT_TRUE(typed_params::read(node, "absent", rate, 9));
  EXPECT_EQ(9, rate);
  // The three are flag_text, rate_text and name_number.
  EXPECT_EQ(3u, log.count(WARN, "should be"));
}

}  // namespace
