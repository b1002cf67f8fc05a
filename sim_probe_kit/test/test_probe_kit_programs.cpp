/*
 * Runs the two command line programs as child processes against fake services and checks exit
 * status, output and the request that arrived. Handlers from recognitionAnswer and physicsAnswer
 * choose the reply. Settings travel through the parameter server, which outlives a test, so each
 * test that sets a key deletes it again before its last checks. Service names that nobody serves
 * stand for a call that fails, as opposed to one that is answered with a refusal.
 */
#include <gazebo_msgs/SetPhysicsProperties.h>
#include <gtest/gtest.h>
#include <ros/ros.h>
#include <sim_probe_kit/RecognizeGazeboObject.h>

#include <string>
#include <vector>

#include <xmlrpcpp/XmlRpcValue.h>

#include "ros_test_support/child_process.h"
#include "ros_test_support/fake_service.h"

using ros_test_support::ProgramResult;
using ros_test_support::contains;
using ros_test_support::runProgram;
using RecognizeService = ros_test_support::FakeService<sim_probe_kit::RecognizeGazeboObject>;
using PhysicsService = ros_test_support::FakeService<gazebo_msgs::SetPhysicsProperties>;

namespace
{
// The handler's true means that the call went through; `success` is the verdict inside the answer.
// With false the program gets a valid reply that refuses.
RecognizeService::Handler recognitionAnswer(bool success)
{
  return [success](const sim_probe_kit::RecognizeGazeboObject::Request&,
                   sim_probe_kit::RecognizeGazeboObject::Response& response) {
    response.success = success;
    return true;
  };
}

PhysicsService::Handler physicsAnswer(bool success, const std::string& message)
{
  // Captured by value because the handler outlives this call; a reference to `message` would
  // dangle once a temporary such as "paused" is gone.
  return [=](const gazebo_msgs::SetPhysicsProperties::Request&, gazebo_msgs::SetPhysicsProperties::Response& response) {
    response.success = success;
    response.status_message = message;
    return true;
  };
}

// The program's path comes first, so `arguments` holds only what follows it.
std::vector<std::string> withProgram(const char* program, const std::vector<std::string>& arguments)
{
  std::vector<std::string> argv = { program };
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace

TEST(MockPerceiverCmd, WrongArgumentCountPrintsUsage)
{
  // Served although no call is expected, so that a request sent in spite of the usage error would
  // be counted.
  RecognizeService recognizer("/gazebo/recognize_object");
  // Only the first element spells out its type, and the type of the list is deduced from it. The
  // last case has two words, but a ROS remapping does not count as an argument, which leaves one.
  for (const std::vector<std::string>& arguments :
       { std::vector<std::string>{}, { "cube" }, { "cube", "1", "extra" }, { "cube", "__name:=renamed" } })
  {
    const ProgramResult result = runProgram(withProgram(MOCK_PERCEIVER_CMD, arguments));
    EXPECT_EQ(1, result.exitStatus) << arguments.size();
    EXPECT_TRUE(contains(result.out, "usage: " MOCK_PERCEIVER_CMD " <object-name> <republish-flag>")) << result.out;
  }
  EXPECT_EQ(0u, recognizer.callCount());
}

TEST(MockPerceiverCmd, SendsTheFlagAsAtoiReadsItAndPrintsTheAnswer)
{
  RecognizeService recognizer("/gazebo/recognize_object", recognitionAnswer(false));
  // The flag goes through atoi and then into one byte: "word" reads as 0, 257 becomes 257 - 256 =
  // 1, and -1 becomes 255. roscpp holds a bool field as uint8_t, so 2 arrives as 2 and not as 1.
  const struct
  {
    std::string flag;
    uint8_t sent;
  } cases[] = { { "1", 1 }, { "2", 2 }, { "word", 0 }, { "257", 1 }, { "-1", 255 } };
  for (const auto& c : cases)
  {
    // Each row expects exactly one call, so the previous row's request has to go.
    recognizer.clear();
    const ProgramResult result = runProgram(withProgram(MOCK_PERCEIVER_CMD, { "cube", c.flag, "__name:=cmd" }));
    EXPECT_EQ(1, result.exitStatus) << c.flag << result.err;  // the answer is printed, and it is a refusal
    EXPECT_TRUE(contains(result.err, "Service /gazebo/recognize_object did not recognise cube")) << result.err;
    EXPECT_TRUE(contains(result.out, "Got recognize object service topic name: </gazebo/recognize_object>"));
    EXPECT_TRUE(contains(result.out, "Result:"));
    EXPECT_TRUE(contains(result.out, "success: 0\n")) << result.out;
    ASSERT_EQ(1u, recognizer.callCount());
    EXPECT_EQ("cube", recognizer.requests()[0].name);
    EXPECT_EQ(c.sent, recognizer.requests()[0].republish) << c.flag;
  }
}

TEST(MockPerceiverCmd, UsesItsKeyAndFailsWithoutAService)
{
  RecognizeService recognizer("/custom/recognize", recognitionAnswer(true));
  ros::param::set("/sim_probe_kit/recognize_object_service", "/custom/recognize");
  ProgramResult result = runProgram(withProgram(MOCK_PERCEIVER_CMD, { "cube", "0" }));
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_TRUE(contains(result.out, "success: 1\n")) << result.out;
  EXPECT_EQ(1u, recognizer.callCount());

  // Same program and arguments; only the key changes, to a name without a server.
  ros::param::set("/sim_probe_kit/recognize_object_service", "/nobody/serves_this");
  result = runProgram(withProgram(MOCK_PERCEIVER_CMD, { "cube", "0" }));
  // Deleted right after the run, so that later runs find the default service name again.
  ros::param::del("/sim_probe_kit/recognize_object_service");
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_TRUE(contains(result.err, "Failed to call service /nobody/serves_this")) << result.err;
  // Without an answer there is no result to print.
  EXPECT_FALSE(contains(result.out, "success:"));
}

TEST(SimPhysicsTuner, SendsTheDefaultsAfterSinglePrecision)
{
  PhysicsService physics("/gazebo/set_physics_properties", physicsAnswer(true, ""));
  const ProgramResult result = runProgram({ SIM_PHYSICS_TUNER });
  EXPECT_EQ(0, result.exitStatus) << result.err;
  EXPECT_TRUE(contains(result.out, "Setting gazebo physics max_step_size 0.001")) << result.out;
  EXPECT_TRUE(contains(result.out, "Setting gazebo physics ode_slv_w 1.3")) << result.out;
  ASSERT_EQ(1u, physics.callCount());
  const gazebo_msgs::SetPhysicsProperties::Request request = physics.requests()[0];
  // The setting passes through a float on its way: 0.001f widened to double is about
  // 0.00100000005, so the next line can demand that it differs from 0.001.
  EXPECT_EQ(static_cast<double>(0.001f), request.time_step);
  EXPECT_NE(0.001, request.time_step);
  // 1000 is exact in single precision, so it needs no cast here; the same goes for 100 and 0
  // below.
  EXPECT_EQ(1000.0, request.max_update_rate);
  EXPECT_EQ(0.0, request.gravity.x);
  EXPECT_EQ(0.0, request.gravity.y);
  // Compared with the double literal: -9.81 has no exact float, so this would fail if gravity were
  // narrowed like the step size.
  EXPECT_EQ(-9.81, request.gravity.z);
  const gazebo_msgs::ODEPhysics& ode = request.ode_config;
  EXPECT_FALSE(ode.auto_disable_bodies);
  EXPECT_EQ(0u, ode.sor_pgs_precon_iters);
  EXPECT_EQ(500u, ode.sor_pgs_iters);
  EXPECT_EQ(static_cast<double>(1.3f), ode.sor_pgs_w);
  EXPECT_EQ(0.0, ode.sor_pgs_rms_error_tol);
  EXPECT_EQ(static_cast<double>(0.001f), ode.contact_surface_layer);
  EXPECT_EQ(100.0, ode.contact_max_correcting_vel);
  EXPECT_EQ(0.0, ode.cfm);
  EXPECT_EQ(static_cast<double>(0.2f), ode.erp);
  EXPECT_EQ(20u, ode.max_contacts);
}

TEST(SimPhysicsTuner, ReadsItsParametersAndServiceArgument)
{
  PhysicsService physics("/custom/physics", physicsAnswer(true, ""));
  // The fraction is cut off, not rounded: 49.9 is sent as 49, while the printed line still shows
  // 49.9.
  ros::param::set("/gazebo_physics/ode_slv_iters", 49.9);
  ros::param::set("/gazebo_physics/max_contacts", 7);
  // Exactly representable as a float, so it comes back unchanged.
  ros::param::set("/gazebo_physics/erp", 0.5);
  // The first argument replaces the default service name; a further one changes nothing.
  const ProgramResult result = runProgram({ SIM_PHYSICS_TUNER, "/custom/physics", "ignored" });
  // Removes the whole namespace, before the ASSERT below could leave the test and strand the
  // values for later ones.
  ros::param::del("/gazebo_physics");
  EXPECT_EQ(0, result.exitStatus) << result.err;
  ASSERT_EQ(1u, physics.callCount());
  const gazebo_msgs::ODEPhysics ode = physics.requests()[0].ode_config;
  EXPECT_EQ(49u, ode.sor_pgs_iters);
  EXPECT_EQ(7u, ode.max_contacts);
  EXPECT_EQ(0.5, ode.erp);
  EXPECT_TRUE(contains(result.out, "Setting gazebo physics ode_slv_iters 49.9")) << result.out;
}

TEST(SimPhysicsTuner, FailedOrRefusedCallExitsWithOne)
{
  // Here the call succeeds and the answer refuses; its status message must reach the error output.
  PhysicsService physics("/gazebo/set_physics_properties", physicsAnswer(false, "paused"));
  ProgramResult result = runProgram({ SIM_PHYSICS_TUNER });
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_TRUE(contains(result.err, "Could not set gazebo physics properties. Error: 'paused'")) << result.err;
  EXPECT_TRUE(contains(result.err, "Could not set physics properties.")) << result.err;

  // Here the call itself fails. The first error line differs from the refusal's, the closing line
  // and the exit status are the same.
  result = runProgram({ SIM_PHYSICS_TUNER, "/nobody/serves_this" });
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_TRUE(contains(result.err, "Failed to call gazebo set physics service")) << result.err;
  EXPECT_TRUE(contains(result.err, "Could not set physics properties.")) << result.err;
}

TEST(SimPhysicsTuner, RefusesACountOutsideTheIntegerRangeAndASettingThatIsNoNumber)
{
  PhysicsService physics("/gazebo/set_physics_properties", physicsAnswer(true, ""));
  const struct
  {
    const char* key;
    // An XmlRpcValue keeps its type, so a string or a bool can be stored where a number is wanted.
    // 1e12 is a number, but far beyond the 4294967295 that 32 bits can hold.
    XmlRpc::XmlRpcValue value;
    const char* error;
  } rows[] = {
    { "max_contacts", XmlRpc::XmlRpcValue(1e12), "max_contacts" },
    // As YAML reads 1e-5 written without a dot.
    { "cfm", XmlRpc::XmlRpcValue("1e-5"), "Gazebo physics cfm is no number" },
    { "max_step_size", XmlRpc::XmlRpcValue(true), "Gazebo physics max_step_size is no number" },
  };
  for (const auto& row : rows)
  {
    ros::param::set(std::string("/gazebo_physics/") + row.key, row.value);
    const ProgramResult result = runProgram({ SIM_PHYSICS_TUNER });
    // Cleared in every round, so the next row is tested with a single bad setting.
    ros::param::del("/gazebo_physics");
    EXPECT_EQ(1, result.exitStatus) << row.key;
    EXPECT_TRUE(contains(result.err, row.error)) << result.err;
    // The refusal comes before anything is sent, so the count stays 0 over all rows without a
    // clear().
    EXPECT_EQ(0u, physics.callCount()) << row.key;
  }
}
