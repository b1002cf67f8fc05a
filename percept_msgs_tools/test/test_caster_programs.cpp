#include <gtest/gtest.h>
#include <percept_msgs/RegisterObject.h>
#include <ros/ros.h>
#include <tf/transform_listener.h>

#include <atomic>
#include <csignal>
#include <string>
#include <vector>

#include "percept_msgs_tools_testing/FakeObjectCatalog.h"
#include "ros_test_support/child_process.h"
#include "ros_test_support/fake_service.h"

using percept_msgs_tools::testing::FakeObjectCatalog;
using ros_test_support::ChildProcess;
using ros_test_support::ProgramResult;
using ros_test_support::contains;
using ros_test_support::runProgram;
using RegistryService = ros_test_support::FakeService<percept_msgs::RegisterObject>;

namespace
{
// The rates differ from the node's defaults of 10 and 1, so the startup line in its output shows
// that they were read.
void setCasterParameters()
{
  ros::param::set("/item_frame_caster/register_object_service", "/prog/register");
  ros::param::set("/item_frame_caster/object_topic", "/prog/object");
  ros::param::set("/item_frame_caster/object_service", "/prog/object_info");
  ros::param::set("/item_frame_caster/publish_tf_rate", 20);
  ros::param::set("/item_frame_caster/query_object_info_rate", 2);
}

}  // namespace

TEST(ItemFrameCasterNode, RegistersObjectsAndBroadcastsTheirFrames)
{
  FakeObjectCatalog catalog("/prog/object_info");
  catalog.add(FakeObjectCatalog::box("cube", "world", 1, 2, 3));
  setCasterParameters();
  ChildProcess node({ ITEM_FRAME_CASTER_NODE });
  // The service appears once the child's constructor has advertised it; calling sooner could fail.
  ASSERT_TRUE(ros::service::waitForService("/prog/register", ros::Duration(20.0))) << node.standardOutput();

  percept_msgs::RegisterObject registration;
  registration.request.name = "cube";
  ASSERT_TRUE(ros::service::call("/prog/register", registration));
  EXPECT_EQ(0, registration.response.success);

  // The listener starts after the registration and still gets the frame, because the node sends it
  // again at every tick.
  tf::TransformListener listener;
  ASSERT_TRUE(listener.waitForTransform("world", "cube", ros::Time(0), ros::Duration(20.0)));
  tf::StampedTransform transform;
  listener.lookupTransform("world", "cube", ros::Time(0), transform);
  EXPECT_DOUBLE_EQ(2, transform.getOrigin().y());

  // SIGINT makes ros::spin return, so main reaches its last line and exits with 0.
  node.signal(SIGINT);
  EXPECT_EQ(0, node.wait(20.0));
  // Its standard output reaches the file when it ends.
  EXPECT_TRUE(contains(node.standardOutput(), "Starting ItemFrameCaster with topics: register=/prog/register, "
                                              "object=/prog/object, object service=/prog/object_info tf rate =20, "
                                              "query info rate: 2"))
      << node.standardOutput();
}

TEST(ItemFrameCasterNode, RefusesSettingsItCannotRunWith)
{
  const struct
  {
    const char* key;
    XmlRpc::XmlRpcValue value;
    const char* error;
  } cases[] = {
    { "publish_tf_rate", XmlRpc::XmlRpcValue(0), "/item_frame_caster/publish_tf_rate" },
    { "query_object_info_rate", XmlRpc::XmlRpcValue(-3), "/item_frame_caster/query_object_info_rate" },
    { "object_service", XmlRpc::XmlRpcValue(""), "Can't use ItemFrameCaster if neither service nor object info" },
  };
  for (const auto& c : cases)
  {
    setCasterParameters();
    // The topic is blank in each case and the row's own key is written last. That makes the
    // object_service row leave both sources empty, while the rate rows stop at the rate check.
    ros::param::set("/item_frame_caster/object_topic", "");
    ros::param::set(std::string("/item_frame_caster/") + c.key, c.value);
    const ProgramResult result = runProgram({ ITEM_FRAME_CASTER_NODE });
    EXPECT_EQ(1, result.exitStatus) << c.key;
    EXPECT_TRUE(contains(result.err, c.error)) << c.key << ": " << result.err;
  }
  ros::param::del("/item_frame_caster");
}

TEST(EnrollItemClient, ExitStatusAndOutput)
{
  std::atomic<int> answer(0);  // read on the fake service's thread
  RegistryService registry("/prog/register", [&answer](const percept_msgs::RegisterObject::Request&,
                                                       percept_msgs::RegisterObject::Response& response) {
    response.success = static_cast<int8_t>(answer.load());
    return true;
  });
  const std::string usage = "usage: " ENROLL_ITEM_CLIENT " <object-name>";
  const struct
  {
    const char* why;
    const char* serviceName;  // nullptr: key not set
    std::vector<std::string> arguments;
    int answer;
    int status;
    std::string out, err;
    size_t calls;
  } cases[] = {
    { "no object name", "/prog/register", {}, 0, 1, usage, "", 0 },
    { "remapping only", "/prog/register", { "__name:=renamed" }, 0, 1, usage, "", 0 },
    { "no service key", nullptr, { "cube" }, 0, 1, "", "Missing parameter register_object_service", 0 },
    { "registered", "/prog/register", { "cube" }, 0, 0, "success: 0\n", "", 1 },
    { "registered already", "/prog/register", { "cube" }, 1, 1, "success: 1\n",
      "Service /prog/register did not register cube, code 1", 1 },
    { "no pose", "/prog/register", { "cube" }, 2, 1, "success: 2\n",
      "Service /prog/register did not register cube, code 2", 1 },
    { "no such service", "/prog/nobody", { "cube" }, 0, 1, "", "Failed to call service /prog/nobody", 0 },
  };
  for (const auto& c : cases)
  {
    registry.clear();
    answer = c.answer;
    if (c.serviceName)
      ros::param::set("/item_frame_caster/register_object_service", c.serviceName);
    else
      ros::param::del("/item_frame_caster/register_object_service");
    std::vector<std::string> argv = { ENROLL_ITEM_CLIENT };
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ProgramResult result = runProgram(argv);
    EXPECT_EQ(c.status, result.exitStatus) << c.why;
    EXPECT_TRUE(contains(result.out, c.out)) << c.why << ": " << result.out;
    EXPECT_TRUE(contains(result.err, c.err)) << c.why << ": " << result.err;
    EXPECT_EQ(c.calls, registry.callCount()) << c.why;
    if (c.calls > 0)
    {
      EXPECT_EQ("cube", registry.requests()[0].name);
      EXPECT_TRUE(contains(result.out, "Using register object service name: </prog/register>")) << result.out;
      EXPECT_TRUE(contains(result.out, "Result:")) << result.out;
    }
  }
  ros::param::del("/item_frame_caster");
}
