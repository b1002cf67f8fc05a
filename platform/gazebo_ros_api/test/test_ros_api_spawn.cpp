// The spawn_sdf_model service: a block spawner's box lands on the table;
// refused requests change nothing and the simulation goes on.
#include <gtest/gtest.h>

#include <gazebo_msgs/SpawnModel.h>
#include <ros/ros.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include <gazebo_ros_api_testing/RosApiWorld.h>

namespace
{

// Table top at z = 0.75; the table's frame is turned by 90 degrees.
const char* const kTable = R"(
  <model name="table">
    <static>true</static>
    <pose>1 0 0 0 0 1.5707963267948966</pose>
    <link name="top">
      <collision name="collision">
        <pose>0 0 0.73 0 0 0</pose>
        <geometry><box><size>1.2 0.8 0.04</size></box></geometry>
      </collision>
    </link>
  </model>)";

// The collision box is centred at 0.73 and 0.04 thick, so its top is at 0.73 + 0.02.
const double kTableTop = 0.75;

// The model text the block spawner writes for a box, fragment by fragment.
std::string blockSdf(const std::string& name, float sx, float sy, float sz, float mass)
{
  // Solid box inertia: each axis gets mass / 12 times the sum of the squares of the other two
  // sides. A 0.1 m cube of 0.05 kg has 0.05 / 12 * 0.02, about 8.33e-5 kg m^2, on all three axes.
  const float k = mass / 12.0f;
  std::ostringstream geometry;
  // The same geometry text goes into both the collision and the visual, so the two shapes cannot
  // differ.
  geometry << "<box>            <size>" << sx << " " << sy << " " << sz << "</size>          </box>";
  std::ostringstream text;
  text << "<?xml version='1.0'?>    <sdf version='1.4'>    <model name='" << name
       << "'>        <static>false</static>        <link name='link'>"
       << "<inertial>        <mass>" << mass << "</mass>        <inertia>          <ixx>"
       << static_cast<double>(k * (sy * sy + sz * sz))
       << "</ixx>          <ixy>0.0</ixy>          <ixz>0.0</ixz>          <iyy>"
       << static_cast<double>(k * (sx * sx + sz * sz)) << "</iyy>          <iyz>0.0</iyz>          <izz>"
       << static_cast<double>(k * (sx * sx + sy * sy)) << "</izz>        </inertia>          </inertial>"
       << "<collision name='collision'>        <geometry>" << geometry.str() << "</geometry>"
       << "</collision>          <visual name='visual'>"
       << "<geometry>" << geometry.str()
       << "</geometry>        <material>            <script>                "
          "<uri>file://media/materials/scripts/gazebo.material</uri>                 "
          "<name>Gazebo/Blue</name>            </script>        </material>          </visual>"
          "        </link>      </model>    </sdf>";
  return text.str();
}

// Asks for a 0.1 m cube of 0.05 kg, named alike in the request and in its model text. The refusal
// tests start from this and spoil one thing.
gazebo_msgs::SpawnModel spawnRequest(const std::string& name, const std::string& frame, double x,
                                     double y, double z)
{
  gazebo_msgs::SpawnModel spawn;
  spawn.request.model_name = name;
  spawn.request.model_xml = blockSdf(name, 0.1f, 0.1f, 0.1f, 0.05f);
  spawn.request.robot_namespace = "block_dropper";
  spawn.request.initial_pose.position.x = x;
  spawn.request.initial_pose.position.y = y;
  spawn.request.initial_pose.position.z = z;
  // Message fields start at zero, and an all-zero quaternion is no rotation; w = 1 makes it the
  // identity.
  spawn.request.initial_pose.orientation.w = 1.0;
  spawn.request.reference_frame = frame;
  return spawn;
}

// All tests share one world with the table in it, and spawned models are never removed. A new test
// therefore needs model names of its own and must not count on a fixed number of models.
class SpawnService : public ::testing::Test
{
protected:
  static void SetUpTestCase()
  {
    world_ = new gazebo_ros_api::testing::RosApiWorld(sim_host::TestWorld::worldWith(kTable));
  }

  static void TearDownTestCase()
  {
    delete world_;
  }

  void SetUp() override
  {
    ASSERT_TRUE(ros::service::waitForService("/gazebo/spawn_sdf_model", ros::Duration(10.0)));
  }

  sim_host::TestWorld& world() { return world_->world(); }

  // Works on a copy, as the ROS call fills in the response; this also lets the const entries of a
  // case table be sent.
  gazebo_msgs::SpawnModel::Response call(gazebo_msgs::SpawnModel spawn)
  {
    EXPECT_TRUE(ros::service::call("/gazebo/spawn_sdf_model", spawn));
    return spawn.response;
  }

  static gazebo_ros_api::testing::RosApiWorld* world_;
};

gazebo_ros_api::testing::RosApiWorld* SpawnService::world_ = nullptr;

TEST_F(SpawnService, BlockFromTheSpawnerFallsOntoTheTableAndRests)
{
  // The point (1.0, 0.1) lies above the table, whose centre is at (1, 0).
  const gazebo_msgs::SpawnModel::Response response = call(spawnRequest("block", "world", 1.0, 0.1, 1.2));
  ASSERT_TRUE(response.success) << response.status_message;

  const gazebo::physics::ModelPtr block = world().world()->ModelByName("block");
  ASSERT_TRUE(block);
  // No step has run since the reply, so the box must still be exactly where it was requested.
  EXPECT_NEAR(block->WorldPose().Pos().Z(), 1.2, 1e-9);
  world().step(2000);
  const ignition::math::Pose3d rest = block->WorldPose();
  // The centre rests half a side, 0.05, above the top, at 0.80. The drop of 0.4 m takes about 0.29
  // s, well within the 2000 steps of 0.001 s; the 2 mm margin leaves room for contact penetration.
  EXPECT_NEAR(rest.Pos().Z(), kTableTop + 0.05, 2e-3);
  EXPECT_NEAR(rest.Pos().X(), 1.0, 1e-3);
  EXPECT_NEAR(rest.Pos().Y(), 0.1, 1e-3);
  EXPECT_LT(block->WorldLinearVel().Length(), 1e-2);
}

TEST_F(SpawnService, PoseIsReadInTheReferenceFrame)
{
  // 0.3 along the table's x axis is 0.3 along the world's y axis.
  const struct
  {
    // All three names give the same frame: the link has no pose of its own, and the 0.73 offset
    // belongs to its collision only.
    std::string name, frame;
  } cases[] = {{"on_model", "table"}, {"on_scoped_link", "table::top"}, {"on_link", "top"}};
  double y = 0.0;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.frame);
    // Offsets of 0.15, 0.30 and 0.45 keep the 0.1 m cubes apart.
    y += 0.15;
    const gazebo_msgs::SpawnModel::Response response = call(spawnRequest(c.name, c.frame, y, 0.0, 1.0));
    ASSERT_TRUE(response.success) << response.status_message;
    const ignition::math::Pose3d pose = world().world()->ModelByName(c.name)->WorldPose();
    // The offset sent as x comes out as world y, while world x stays at the table's 1.0.
    EXPECT_NEAR(pose.Pos().X(), 1.0, 1e-6);
    EXPECT_NEAR(pose.Pos().Y(), y, 1e-6);
    EXPECT_NEAR(pose.Pos().Z(), 1.0, 1e-6);
    // The request's identity orientation takes on the table's quarter turn.
    EXPECT_NEAR(pose.Rot().Euler().Z(), M_PI / 2, 1e-6);
  }
}

TEST_F(SpawnService, RefusedRequestsChangeNothing)
{
  gazebo_msgs::SpawnModel malformed = spawnRequest("malformed", "world", 0, 0, 1);
  // The text breaks off with its elements still open, so it is not well-formed XML.
  malformed.request.model_xml = "<sdf version='1.4'><model name='malformed'><link name='l'>";
  gazebo_msgs::SpawnModel noModel = spawnRequest("no_model", "world", 0, 0, 1);
  // Well-formed SDF, but it holds a light and no model.
  noModel.request.model_xml = "<sdf version='1.6'><light name='sun' type='directional'/></sdf>";
  gazebo_msgs::SpawnModel taken = spawnRequest("table", "world", 0, 0, 1);
  gazebo_msgs::SpawnModel unknownFrame = spawnRequest("lost", "nowhere", 0, 0, 1);
  gazebo_msgs::SpawnModel notFinite = spawnRequest("not_finite", "world", 0, 0, 1);
  notFinite.request.initial_pose.position.z = std::numeric_limits<double>::quiet_NaN();
  gazebo_msgs::SpawnModel tooLarge = spawnRequest("too_large", "world", 0, 0, 1);
  // The padding alone is 16 * 1024 * 1024 = 16777216 bytes, so with the model text the total
  // exceeds the limit. Trailing spaces keep the XML well-formed, leaving size as the only ground
  // for refusal.
  tooLarge.request.model_xml.append(16 * 1024 * 1024, ' ');

  const struct
  {
    gazebo_msgs::SpawnModel spawn;
    std::string reason;
  } cases[] = {
    {malformed, "could not spawn model 'malformed'"},
    {noModel, "could not spawn model 'no_model'"},
    {taken, "could not spawn model 'table'"},
    {unknownFrame, "reference frame 'nowhere' is neither 'world' nor a model or link"},
    {notFinite, "initial_pose holds a value that is not finite"},
    {tooLarge, "more than the limit of 16777216"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.spawn.request.model_name);
    // Counted afresh for each case, because models spawned by earlier tests are still in the
    // world.
    const unsigned int models = world().world()->ModelCount();
    const double time = world().simTime();
    const gazebo_msgs::SpawnModel::Response response = call(c.spawn);
    EXPECT_FALSE(response.success);
    EXPECT_NE(response.status_message.find(c.reason), std::string::npos) << response.status_message;
    EXPECT_EQ(world().world()->ModelCount(), models);
    // Stepping after each refusal shows that the simulation still runs and its time advances.
    world().step(10);
    EXPECT_GT(world().simTime(), time);
  }
  // An unchanged count would not reveal a table replaced by the box of the same name; that box is
  // not static, so this check would.
  EXPECT_TRUE(world().world()->ModelByName("table")->IsStatic());
}

}  // namespace
