/*
 * Runs the program at ITEM_CATALOG_QUERY as a child process and checks its exit status, its output
 * and the requests that reach a FakeObjectCatalog served by the test. The two meet through ROS: at
 * the default service name in the first test, at the name set as a parameter in the second.
 */
#include <gtest/gtest.h>
#include <percept_msgs/ObjectInfo.h>
#include <ros/ros.h>

#include <string>
#include <vector>

#include "percept_msgs_tools_testing/FakeObjectCatalog.h"
#include "ros_test_support/child_process.h"

using percept_msgs_tools::testing::FakeObjectCatalog;
using ros_test_support::ProgramResult;
using ros_test_support::contains;
using ros_test_support::runProgram;

namespace
{
ProgramResult query(const std::vector<std::string>& arguments)
{
  std::vector<std::string> argv = { ITEM_CATALOG_QUERY };
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProgram(argv);
}

}  // namespace

TEST(ItemCatalogQuery, PrintsTheObjectWithItsShapes)
{
  FakeObjectCatalog catalog("/world/request_object");
  catalog.add(FakeObjectCatalog::box("cube", "world", 1, 2, 3));
  // The remapping argument must not count as an object name: two plain arguments are a usage error
  // in the next test, yet this call has to succeed.
  const ProgramResult result = query({ "cube", "__name:=renamed" });
  EXPECT_EQ(0, result.exitStatus) << result.err;
  EXPECT_TRUE(contains(result.out, "Using object info service name: <world/request_object>")) << result.out;
  EXPECT_TRUE(contains(result.out, "Result:"));
  EXPECT_TRUE(contains(result.out, "success: 1\nobject: \n")) << result.out;
  EXPECT_TRUE(contains(result.out, "  name: cube\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "  primitives[]\n    primitives[0]: \n")) << result.out;
  EXPECT_TRUE(contains(result.out, "error_code: 0\n")) << result.out;
  ASSERT_EQ(1u, catalog.service().callCount());
  EXPECT_EQ("cube", catalog.service().requests()[0].name);
  EXPECT_TRUE(catalog.service().requests()[0].get_geometry);
}

TEST(ItemCatalogQuery, FailuresExitWithOne)
{
  FakeObjectCatalog catalog("/custom/request_object");
  // Set before the first child starts, since the catalog of this test is not served under the
  // default name.
  ros::param::set("/sim_world_reporters/request_object_service", "/custom/request_object");
  const struct
  {
    const char* why;
    std::vector<std::string> arguments;
    std::string out, err;
  } cases[] = {
    { "no argument", {}, "usage: " ITEM_CATALOG_QUERY " <object-name>", "" },
    { "two arguments", { "cube", "ball" }, "usage: " ITEM_CATALOG_QUERY " <object-name>", "" },
    { "unknown object", { "ghost" }, "", "Failed to call service /custom/request_object, success flag: 0" },
  };
  for (const auto& c : cases)
  {
    const ProgramResult result = query(c.arguments);
    EXPECT_EQ(1, result.exitStatus) << c.why;
    EXPECT_TRUE(contains(result.out, c.out)) << c.why << ": " << result.out;
    EXPECT_TRUE(contains(result.err, c.err)) << c.why << ": " << result.err;
    EXPECT_FALSE(contains(result.out, "success:")) << c.why;
  }
  // Three runs but one call: both usage errors must end before the service is contacted.
  EXPECT_EQ(1u, catalog.service().callCount()) << "only the unknown object is asked for";

  // An absent service has to give the same message and exit status as a catalog that does not know
  // the object.
  ros::param::set("/sim_world_reporters/request_object_service", "/nobody/serves_this");
  const ProgramResult result = query({ "cube" });
  // Removes the whole namespace, so that the name set here cannot reach a test that relies on the
  // default.
  ros::param::del("/sim_world_reporters");
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_TRUE(contains(result.err, "Failed to call service /nobody/serves_this, success flag: 0")) << result.err;
}
