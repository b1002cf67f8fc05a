/*
 * Checks what GazeboBlockDropper and the block dropper program send to Gazebo, using a fake spawn
 * service that records its requests. The BlockDropper tests call the class in this process and
 * compare the recorded request and the captured log. The BlockDropperNode tests run the built
 * program as a child process and judge it by exit status, standard output and, where it spawns,
 * the recorded request. The handler given to the fake decides whether a call succeeds, is refused
 * or fails. A recorded request is read only after an assertion that exactly one call arrived,
 * because the index would otherwise be out of range.
 */
#include <gazebo_msgs/SpawnModel.h>
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <string>

#include "ros_test_support/child_process.h"
#include "ros_test_support/fake_service.h"
#include "ros_test_support/log_capture.h"
#include "sim_probe_kit/GazeboBlockDropper.h"

using ros_test_support::LogCapture;
using SpawnService = ros_test_support::FakeService<gazebo_msgs::SpawnModel>;

namespace
{

const ros::console::Level INFO = ros::console::levels::Info;
const ros::console::Level ERROR = ros::console::levels::Error;

// Returning true means the service call itself worked; whether the model was spawned travels
// separately in response.success. The lambda copies both arguments, since the fake keeps the
// handler after this function has returned.
SpawnService::Handler answer(bool success, const std::string& message)
{
  return [=](const gazebo_msgs::SpawnModel::Request&, gazebo_msgs::SpawnModel::Response& response) {
    response.success = success;
    response.status_message = message;
    return true;
  };
}

// Members are built in declaration order, so the fake service is constructed before the dropper
// that calls it. The log capture comes last and is destroyed first.
class BlockDropper : public testing::Test
{
protected:
  BlockDropper() : spawner("/gazebo/spawn_sdf_model", answer(true, "spawned")), dropper(node) {}

  ros::NodeHandle node;
  SpawnService spawner;
  sim_probe_kit::GazeboBlockDropper dropper;
  LogCapture log;
};

// The runs of spaces matter: the box test compares the whole model text for equality, so a change
// of layout in the generated SDF fails it even when the XML means the same.
const char* const MATERIAL_AND_END =
    "</geometry>        <material>            <script>                "
    "<uri>file://media/materials/scripts/gazebo.material</uri>                 <name>Gazebo/Blue</name>"
    "            </script>        </material>          </visual>        </link>      </model>    </sdf>";

}  // namespace

TEST_F(BlockDropper, BoxModelTextPoseAndInertia)
{
  // The arguments are name, frame, position x y z, orientation x y z w, the three box sizes and
  // the mass. Each size differs, so swapped axes would show up in the inertia.
  dropper.spawnCube("box_1", "table", 1.5f, -2, 0.25f, 0, 0, 0.5f, 0.866f, 0.1f, 0.2f, 0.3f, 0.05f);
  ASSERT_EQ(1u, spawner.callCount());
  const gazebo_msgs::SpawnModel::Request request = spawner.requests()[0];

  // k = 0.05 / 12; ixx = k (0.2² + 0.3²), iyy = k (0.1² + 0.3²), izz = k (0.1² + 0.2²)
  const std::string geometry = "<box>            <size>0.1 0.2 0.3</size>          </box>";
  // The same geometry text must appear in both the collision and the visual element. The inertia
  // is written with six significant digits: 0.05 / 12 * 0.13 gives 0.000541667.
  const std::string expected =
      std::string("<?xml version='1.0'?>    <sdf version='1.4'>    <model name='box_1'>        "
                  "<static>false</static>        <link name='link'><inertial>        <mass>0.05</mass>        "
                  "<inertia>          <ixx>0.000541667</ixx>          <ixy>0.0</ixy>          <ixz>0.0</ixz>"
                  "          <iyy>0.000416667</iyy>          <iyz>0.0</iyz>          <izz>0.000208333</izz>"
                  "        </inertia>          </inertial><collision name='collision'>        <geometry>") +
      geometry + "</geometry></collision>          <visual name='visual'><geometry>" + geometry + MATERIAL_AND_END;
  EXPECT_EQ(expected, request.model_xml);

  EXPECT_EQ("box_1", request.model_name);
  EXPECT_EQ("block_dropper", request.robot_namespace);
  EXPECT_EQ("table", request.reference_frame);
  EXPECT_EQ(static_cast<double>(1.5f), request.initial_pose.position.x);
  EXPECT_EQ(-2.0, request.initial_pose.position.y);
  EXPECT_EQ(static_cast<double>(0.25f), request.initial_pose.position.z);
  EXPECT_EQ(0.0, request.initial_pose.orientation.x);
  EXPECT_EQ(static_cast<double>(0.5f), request.initial_pose.orientation.z);
  // The message holds doubles but the value was passed as a float. 0.866f widened to double is not
  // equal to 0.866, so the expected value takes the same path.
  EXPECT_EQ(static_cast<double>(0.866f), request.initial_pose.orientation.w);
  EXPECT_TRUE(log.contains(INFO, "Result: spawned, code 1")) << log.dump();
}

TEST_F(BlockDropper, CylinderWritesLengthBeforeRadius)
{
  // The false selects the cylinder. 0.1 is the radius, 0.4 the length and 2 the mass; the 7 shows
  // up in none of the values checked here. For example, 2 / 12 * (0.03 + 0.16) gives 0.0316667.
  dropper.spawnPrimitive("can", false, "world", 0, 0, 0, 0, 0, 0, 1, 0.1f, 0.4f, 7, 2);
  ASSERT_EQ(1u, spawner.callCount());
  const std::string text = spawner.requests()[0].model_xml;
  // ixx = iyy = 2 / 12 (3 * 0.1² + 0.4²), izz = 0.5 * 2 * 0.1²
  EXPECT_NE(std::string::npos, text.find("<ixx>0.0316667</ixx>")) << text;
  EXPECT_NE(std::string::npos, text.find("<iyy>0.0316667</iyy>")) << text;
  EXPECT_NE(std::string::npos, text.find("<izz>0.01</izz>")) << text;
  const std::string geometry =
      "<geometry><cylinder>                <length>0.4</length>                <radius>0.1</radius>"
      "            </cylinder></geometry>";
  // Searching again from one past the first match proves that there is a second copy, not the same
  // one found twice.
  const size_t first = text.find(geometry);
  ASSERT_NE(std::string::npos, first) << text;
  EXPECT_NE(std::string::npos, text.find(geometry, first + 1)) << "the visual element carries it as well";
}

TEST_F(BlockDropper, FailedOrRefusedCallStillLogsTheResult)
{
  // A handler that returns false makes the call fail on the client's side, unlike a reply with
  // success set to false.
  spawner.setHandler(
      [](const gazebo_msgs::SpawnModel::Request&, gazebo_msgs::SpawnModel::Response&) { return false; });
  dropper.spawnCube("box_1", "world", 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1);
  EXPECT_TRUE(log.contains(ERROR, "Failed to call service gazebo/spawn_sdf_model")) << log.dump();
  // After a failed call the response still has its default values, an empty message and 0, and the
  // result line is logged all the same.
  EXPECT_TRUE(log.contains(INFO, "Result: , code 0")) << log.dump();

  spawner.setHandler(answer(false, "model exists"));
  dropper.spawnCube("box_1", "world", 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1);
  EXPECT_TRUE(log.contains(INFO, "Result: model exists, code 0")) << log.dump();
}

TEST(BlockDropperNode, SpawnsTheBoxOfItsArguments)
{
  // The fake refuses each spawn, yet the program is expected to exit with 0: a refusal shows only
  // in its output.
  SpawnService spawner("/gazebo/spawn_sdf_model", answer(false, "refused"));
  struct Case
  {
    std::vector<std::string> arguments;
    std::string frame;
    double x, z;
    std::string size;
  };
  // Left-out numbers count as 0 and a left-out frame as "world". In the second case "two" is read
  // as 0, and the argument after the frame has no effect. In the third, ROS takes the remapping
  // out of the arguments, so only the position remains.
  const Case cases[] = {
    { { "block" }, "world", 0, 0, "<size>0 0 0</size>" },
    { { "block", "0.5", "1", "two", "0.1", "0.2", "0.3", "table", "ignored" }, "table", 0.5, 0, "<size>0.1 0.2 0.3</size>" },
    { { "block", "-1", "0", "3", "__name:=renamed" }, "world", -1, 3, "<size>0 0 0</size>" },
  };
  for (const Case& c : cases)
  {
    // The fake outlives the loop, so its record is emptied to let the count of 1 hold for each
    // case.
    spawner.clear();
    std::vector<std::string> argv = { BLOCK_DROPPER_NODE };
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ros_test_support::ProgramResult result = ros_test_support::runProgram(argv);
    EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
    EXPECT_NE(std::string::npos, result.out.find("Running spawn cube once..")) << result.out;
    EXPECT_NE(std::string::npos, result.out.find("Result: refused, code 0")) << result.out;
    ASSERT_EQ(1u, spawner.callCount()) << result.out << result.err;
    const gazebo_msgs::SpawnModel::Request request = spawner.requests()[0];
    EXPECT_EQ("block", request.model_name);
    EXPECT_EQ(c.frame, request.reference_frame);
    EXPECT_EQ(static_cast<double>(static_cast<float>(c.x)), request.initial_pose.position.x);
    EXPECT_EQ(c.z, request.initial_pose.position.z);
    EXPECT_EQ(1.0, request.initial_pose.orientation.w);
    EXPECT_NE(std::string::npos, request.model_xml.find(c.size)) << request.model_xml;
    EXPECT_NE(std::string::npos, request.model_xml.find("<mass>0.05</mass>")) << request.model_xml;
  }
}

TEST(BlockDropperNode, WithoutANamePrintsUsageAndExitsWithZero)
{
  const ros_test_support::ProgramResult result = ros_test_support::runProgram({ BLOCK_DROPPER_NODE });
  EXPECT_EQ(0, result.exitStatus);
  // BLOCK_DROPPER_NODE must be a string literal, because it is joined to its neighbours at compile
  // time.
  EXPECT_NE(std::string::npos, result.out.find("Usage: " BLOCK_DROPPER_NODE " <name> [x y z dimx dimy dimz] [frame_id]."))
      << result.out;
}
