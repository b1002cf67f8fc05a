// The perception chain and the occupancy map of the demo world, as the
// launch file starts them: a recognition reaches a real tf listener at the
// pose the object lookup reports, and follows a block that falls; the map
// holds what the world file puts below the rays, without the arm, and stands
// in tf, unrotated, where rviz can show it; a peer's object pose that tf
// cannot hold never takes a frame away.
#include <gtest/gtest.h>

#include <gazebo_msgs/SpawnModel.h>
#include <nav_msgs/GetMap.h>
#include <nav_msgs/MapMetaData.h>
#include <nav_msgs/OccupancyGrid.h>
#include <percept_msgs/Object.h>
#include <percept_msgs/ObjectInfo.h>
#include <sim_probe_kit/RecognizeGazeboObject.h>
#include <tf/transform_listener.h>
#include <tf2_msgs/TFMessage.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <ros_test_support/message_recorder.h>
#include <ros_test_support/wait.h>

#include "demo_world.h"

using arm_sim_bringup_test::DemoWorld;
using ros_test_support::MessageRecorder;
using ros_test_support::waitUntil;

namespace
{

// The initialiser registers the environment before main() starts, and gtest then owns the object.
// The default argument switches perception on, so set-up also waits for the recognition services.
testing::Environment* const kWorld = testing::AddGlobalTestEnvironment(new DemoWorld());

const unsigned int kCells = 199;

// An axis-aligned rectangle on the ground in world coordinates, in metres.
struct Footprint
{
  double minX, maxX, minY, maxY;
};

// From worlds/arm_demo.world: the table top (its legs and the objects on it
// stand inside it) and the block on the floor. The arm is left out.
const std::vector<Footprint> kDemoWorld = {{-0.6, 0.6, -0.4, 0.4}, {0.9, 1.1, 0.5, 0.7}};

// Cell j of row i is sampled at x = -10 + (j + 1) r, y = -10 + i r.
std::vector<int8_t> expectedCells(const std::vector<Footprint>& footprints)
{
  // The float value widened to double is slightly more than 0.1, and this decides the cells on an
  // edge. Row 96 is sampled just above y = -0.4 and counts as table, while row 104 lies just above
  // 0.4 and does not. The table thus covers rows 96 to 103.
  const double r = static_cast<double>(0.1f);
  std::vector<int8_t> cells(kCells * kCells, 0);
  for (unsigned int i = 0; i < kCells; ++i)
    for (unsigned int j = 0; j < kCells; ++j)
    {
      const double x = -10.0 + (j + 1) * r, y = -10.0 + i * r;
      for (const Footprint& box : footprints)
        if (x > box.minX && x < box.maxX && y > box.minY && y < box.maxY)
          cells[i * kCells + j] = 100;
    }
  return cells;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. If the answer holds no
// pose, a default one is returned, so the caller never indexes an empty list.
geometry_msgs::Pose lookUp(const std::string& name)
{
  percept_msgs::ObjectInfo lookup;
  lookup.request.name = name;
  EXPECT_TRUE(ros::service::call("/sim_world_reporters/world/request_object", lookup));
  EXPECT_TRUE(lookup.response.success) << name;
  return lookup.response.object.primitive_poses.empty() ? geometry_msgs::Pose()
                                                        : lookup.response.object.primitive_poses[0];
}

// A failed call is recorded here, whereas the service's own verdict is returned for the caller to
// judge.
bool recognize(const std::string& name)
{
  sim_probe_kit::RecognizeGazeboObject recognition;
  recognition.request.name = name;
  EXPECT_TRUE(ros::service::call("/recognize_object", recognition)) << name;
  return recognition.response.success;
}

// A failed assertion leaves only this helper; the calling test continues with its next statement.
void spawnBox(const std::string& name, double x, double y, double z, double size)
{
  gazebo_msgs::SpawnModel spawn;
  spawn.request.model_name = name;
  const std::string side = std::to_string(size);
  spawn.request.model_xml = "<sdf version='1.6'><model name='" + name +
                            "'><link name='link'><inertial><mass>0.5</mass></inertial>"
                            "<collision name='c'><geometry><box><size>" +
                            side + " " + side + " " + side + "</size></box></geometry></collision></link></model></sdf>";
  // The collision box has no offset, so this is the position of its centre. A side of 0.3 at z =
  // 0.2 leaves the bottom 0.05 above the floor.
  spawn.request.initial_pose.position.x = x;
  spawn.request.initial_pose.position.y = y;
  spawn.request.initial_pose.position.z = z;
  spawn.request.initial_pose.orientation.w = 1.0;
  ASSERT_TRUE(ros::service::call("/gazebo/spawn_sdf_model", spawn));
  ASSERT_TRUE(spawn.response.success) << spawn.response.status_message;
}

// Each test gets its own listener, which receives transforms on its own thread while the test
// polls frame().
class PerceptionChain : public testing::Test
{
protected:
  bool frame(const std::string& name, tf::StampedTransform& transform)
  {
    // Time 0 asks for the newest common transform. The check comes first because lookupTransform
    // throws for an unknown frame; on false the output argument is left untouched.
    if (!listener.canTransform("world", name, ros::Time(0)))
      return false;
    listener.lookupTransform("world", name, ros::Time(0), transform);
    return true;
  }

  tf::TransformListener listener;
};

TEST(DemoWorldMap, HoldsTheTableAndTheFloorBlockButNotTheArmAndShowsADroppedBlock)
{
  nav_msgs::GetMap map;
  ASSERT_TRUE(ros::service::call("/dynamic_map", map));
  ASSERT_EQ(kCells * kCells, map.response.map.data.size());
  // Cells must match exactly, so this test relies on running before the one that leaves "faller"
  // on the floor: all tests in the binary share one world.
  EXPECT_EQ(expectedCells(kDemoWorld), map.response.map.data);

  // A block dropped onto the free floor is in the next published map.
  MessageRecorder<nav_msgs::OccupancyGrid> published("/map", 10);
  ASSERT_TRUE(published.waitForPublisher(30.0));
  spawnBox("map_block", 3.0, -2.0, 0.2, 0.3);
  std::vector<Footprint> withBlock = kDemoWorld;
  // The block's centre plus and minus half its side: 3.0 - 0.15 = 2.85 to 3.15, and -2.0 - 0.15 =
  // -2.15 to -1.85.
  withBlock.push_back({2.85, 3.15, -2.15, -1.85});
  const std::vector<int8_t> expected = expectedCells(withBlock);
  EXPECT_TRUE(waitUntil(
      [&] {
        // Only the newest map is compared, since those published before the block appeared cannot
        // match.
        const std::vector<nav_msgs::OccupancyGrid> maps = published.messages();
        return !maps.empty() && maps.back().data == expected;
      },
      60.0));
}

TEST_F(PerceptionChain, ARecognisedObjectIsPublishedAndItsFrameStandsAtTheLookedUpPose)
{
  MessageRecorder<percept_msgs::Object> recognised("/world/objects");
  MessageRecorder<percept_msgs::Object> catalog("/sim_world_reporters/world/objects");
  // Recognition starts only once the subscription has a publisher; a message sent earlier could be
  // missed.
  ASSERT_TRUE(recognised.waitForPublisher(30.0));
  EXPECT_TRUE(recognize("box"));
  ASSERT_TRUE(recognised.waitForCount(1, 30.0));
  EXPECT_EQ("box", recognised.messages()[0].name);
  EXPECT_EQ(percept_msgs::Object::SHAPE, recognised.messages()[0].content);
  EXPECT_TRUE(catalog.waitForCount(1, 30.0)) << "the lookup plugin publishes the world's objects";

  const geometry_msgs::Pose pose = lookUp("box");
  tf::StampedTransform transform;
  // The frame arrives by topic some time after the service has answered, so it is polled for.
  ASSERT_TRUE(waitUntil([&] { return frame("box", transform); }, 30.0)) << DemoWorld::output();
  EXPECT_NEAR(pose.position.x, transform.getOrigin().x(), 1e-3);
  EXPECT_NEAR(pose.position.y, transform.getOrigin().y(), 1e-3);
  EXPECT_NEAR(pose.position.z, transform.getOrigin().z(), 1e-3);
  // The box is expected to stand unrotated. A quaternion and its negative describe the same
  // rotation, so w may be 1 or -1.
  EXPECT_NEAR(1.0, std::fabs(transform.getRotation().w()), 1e-3);
}

void expectUnrotated(const geometry_msgs::Quaternion& orientation, const char* what)
{
  EXPECT_NEAR(1.0, std::sqrt(orientation.x * orientation.x + orientation.y * orientation.y +
                             orientation.z * orientation.z + orientation.w * orientation.w),
              1e-9)
      << what << ": a unit quaternion";
  EXPECT_EQ(1.0, orientation.w) << what;
}

TEST_F(PerceptionChain, TheMapStandsInTfUnrotated)
{
  nav_msgs::GetMap map;
  ASSERT_TRUE(ros::service::call("/dynamic_map", map));
  const std::string frameId = map.response.map.header.frame_id;
  ASSERT_FALSE(frameId.empty());
  EXPECT_NE('/', frameId[0]) << frameId << ": tf2 takes no leading slash";
  expectUnrotated(map.response.map.info.origin.orientation, "the grid's origin");
  MessageRecorder<nav_msgs::MapMetaData> metadata("/map_metadata", 10);
  ASSERT_TRUE(metadata.waitForCount(1, 30.0));
  expectUnrotated(metadata.messages()[0].origin.orientation, "the metadata's origin");

  // The frames of recognised objects hang from the map's frame.
  EXPECT_TRUE(recognize("cylinder"));
  EXPECT_TRUE(waitUntil(
      [&] {
        return listener.canTransform("world", frameId, ros::Time(0)) &&
               listener.canTransform(frameId, "cylinder", ros::Time(0));
      },
      30.0))
      << frameId << "\n" << DemoWorld::output();
}

TEST_F(PerceptionChain, TheFrameOfARecognisedBlockFollowsItsFall)
{
  // Free fall from 4.0 to 0.5 takes about 0.84 simulated seconds, the time in which recognition
  // and the first transform must happen for the height check below to hold.
  spawnBox("faller", -2.0, 2.0, 4.0, 0.1);
  EXPECT_TRUE(recognize("faller"));
  tf::StampedTransform transform;
  ASSERT_TRUE(waitUntil([&] { return frame("faller", transform); }, 30.0)) << DemoWorld::output();
  // Kept apart because later polling overwrites the transform.
  const double firstHeight = transform.getOrigin().z();
  EXPECT_GT(firstHeight, 0.5) << "registered while it fell";

  // At rest on the floor, and the frame with it.
  EXPECT_TRUE(waitUntil([&] { return frame("faller", transform) && std::fabs(transform.getOrigin().z() - 0.05) < 0.01; },
                        60.0))
      << transform.getOrigin().z();
  // Looked up only after the block has come to rest with its centre at half its side, 0.05. While
  // it was falling, the pose and the frame could stem from different moments and disagree.
  const geometry_msgs::Pose pose = lookUp("faller");
  EXPECT_NEAR(pose.position.x, transform.getOrigin().x(), 0.01);
  EXPECT_NEAR(pose.position.y, transform.getOrigin().y(), 0.01);
  EXPECT_NEAR(pose.position.z, transform.getOrigin().z(), 0.01);
}

TEST_F(PerceptionChain, APeersPoseTfCannotHoldLeavesTheFrameOfARecognisedObject)
{
  MessageRecorder<tf2_msgs::TFMessage> tf("/tf", 10000);
  ros::NodeHandle node;
  ros::Publisher objects = node.advertise<percept_msgs::Object>("/world/objects", 10);
  EXPECT_TRUE(recognize("sphere"));
  tf::StampedTransform transform;
  ASSERT_TRUE(waitUntil([&] { return frame("sphere", transform); }, 30.0)) << DemoWorld::output();
  ASSERT_TRUE(waitUntil([&] { return objects.getNumSubscribers() > 0; }, 30.0)) << "the broadcaster";

  const auto sphereFrames = [&] {
    std::vector<geometry_msgs::TransformStamped> frames;
    for (const tf2_msgs::TFMessage& message : tf.messages())
      for (const geometry_msgs::TransformStamped& sent : message.transforms)
        if (sent.child_frame_id == "sphere")
          frames.push_back(sent);
    return frames;
  };
  percept_msgs::Object hostile;
  hostile.name = "sphere";
  hostile.primitive_poses.resize(1);
  hostile.primitive_origin = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A position that is not finite, and a frame of its own with an orientation that is not.
  for (const std::string parent : {"world", "sphere"})
  {
    hostile.header.frame_id = parent;
    hostile.primitive_poses[0].position.x = parent == "world" ? nan : 0.0;
    hostile.primitive_poses[0].orientation.w = parent == "world" ? 1.0 : nan;
    objects.publish(hostile);
    // Each tick broadcasts what the broadcaster holds: two more show what it took.
    const size_t before = sphereFrames().size();
    ASSERT_TRUE(waitUntil([&] { return sphereFrames().size() >= before + 2; }, 30.0));
  }
  const geometry_msgs::Pose pose = lookUp("sphere");
  for (const geometry_msgs::TransformStamped& sent : sphereFrames())
  {
    ASSERT_EQ("world", sent.header.frame_id);
    ASSERT_NEAR(pose.position.x, sent.transform.translation.x, 1e-3);
    ASSERT_NEAR(1.0, std::fabs(sent.transform.rotation.w), 1e-3);
  }
  EXPECT_TRUE(frame("sphere", transform));
}

}  // namespace
