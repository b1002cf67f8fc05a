// The object catalog inside the host with the ROS API plugin: lookups of
// known and unknown models with and without shapes, and the object topic,
// which carries whole snapshots only when enabled and subscribed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <percept_msgs/Object.h>
#include <percept_msgs/ObjectInfo.h>
#include <ros/ros.h>
#include <ros_test_support/message_recorder.h>
#include <shape_msgs/SolidPrimitive.h>

#include "ReporterWorld.h"

namespace
{

using percept_msgs::Object;
using ros::console::levels::Info;
using ros::console::levels::Warn;
using shape_msgs::SolidPrimitive;
using sim_world_reporters_test::ReporterWorld;

// All static, so poses stay where the file puts them.
const char* const kModels = R"(
  <model name="crate">
    <static>true</static>
    <pose>1 2 0.1 0 0 0.5</pose>
    <link name="body">
      <collision name="shell">
        <pose>0.1 0 0.05 0 0 0</pose>
        <geometry><box><size>0.4 0.6 0.2</size></box></geometry>
      </collision>
    </link>
  </model>
  <model name="ball">
    <static>true</static>
    <pose>-1 0 0.15 0 0 0</pose>
    <link name="body">
      <collision name="skin"><geometry><sphere><radius>0.15</radius></sphere></geometry></collision>
    </link>
  </model>
  <model name="can">
    <static>true</static>
    <pose>0 -1 0.15 0 0 0</pose>
    <link name="body">
      <collision name="wall"><geometry><cylinder><radius>0.05</radius><length>0.3</length></cylinder></geometry></collision>
    </link>
  </model>
  <model name="twin">
    <static>true</static>
    <link name="left">
      <pose>2 2 0.5 0 0 0</pose>
      <collision name="c"><geometry><box><size>0.1 0.1 0.1</size></box></geometry></collision>
    </link>
    <link name="right">
      <pose>2 3 0.5 0 0 0</pose>
      <collision name="c"><geometry><box><size>0.2 0.2 0.2</size></box></geometry></collision>
    </link>
  </model>
  <model name="marker">
    <static>true</static>
    <pose>3 0 1 0 0 0</pose>
    <link name="body"/>
  </model>
  <model name="sheets">
    <static>true</static>
    <pose>-3 0 0.5 0 0 0</pose>
    <link name="body">
      <collision name="first"><geometry><box><size>0.5 0.5 0</size></box></geometry></collision>
      <collision name="second"><geometry><box><size>0 0.5 0.5</size></box></geometry></collision>
    </link>
  </model>)";

// Where the catalog loaded without parameters answers; it logs the relative name
// "world/request_object", which ends up under /sim_world_reporters.
const std::string kDefaultService = "/sim_world_reporters/world/request_object";
const std::string kSnapshotService = "/sim_world_reporters/snapshots/request_object";
const std::string kSnapshotTopic = "/sim_world_reporters/snapshots/objects";

// The tests share one simulated world and three catalogs, so the log and its warning counts carry
// over from test to test. A check on an absolute count therefore needs a text that no other test
// triggers, or a count taken beforehand.
class SimItemCatalogTest : public ::testing::Test
{
protected:
  // gtest runs this once, before the first test of the fixture, so the catalogs log their
  // parameters a single time. That is what lets the log test expect exact counts.
  static void SetUpTestCase()
  {
    world_ = new ReporterWorld(sim_host::TestWorld::worldWith(kModels));
    // One catalog with the defaults, one that publishes under names of its own.
    world_->loadPlugin(PLUGIN_LIBRARY, "catalog", {});
    // Each name here differs from the defaults, so this catalog's topic and service don't collide
    // with those of the first one.
    world_->loadPlugin(PLUGIN_LIBRARY, "snapshots",
                       {{"publish_world_objects", true},
                        {"world_objects_topic", "snapshots/objects"},
                        {"request_object_service", "snapshots/request_object"},
                        {"objects_frame_id", "map"}});
    // A flag written as text is no flag: a warning, and no publishing.
    world_->loadPlugin(PLUGIN_LIBRARY, "text_flag",
                       {{"publish_world_objects", "true"}, {"world_objects_topic", "text_flag/objects"},
                        {"request_object_service", "text_flag/request_object"}});
    // Lookups call these services directly, so both must be advertised before a test starts; each
    // wait gives up after 20 seconds.
    ASSERT_TRUE(ros::service::waitForService(kDefaultService, ros::Duration(20.0)));
    ASSERT_TRUE(ros::service::waitForService(kSnapshotService, ros::Duration(20.0)));
  }

  // Runs once after the last test. The fixture owns the world through a raw pointer, so it must be
  // deleted here.
  static void TearDownTestCase()
  {
    delete world_;
    world_ = nullptr;
  }

  // Separates two kinds of failure: a service call that fails is recorded here as a test failure,
  // while an unknown model arrives as a successful call whose response says so. EXPECT is used
  // because gtest's ASSERT macros can't return from a function with a result; after a failed call
  // the test goes on with the response as it stands.
  static percept_msgs::ObjectInfoResponse lookUp(const std::string& name, bool geometry,
                                                 const std::string& service = kDefaultService)
  {
    percept_msgs::ObjectInfo info;
    info.request.name = name;
    info.request.get_geometry = geometry;
    EXPECT_TRUE(ros::service::call(service, info)) << name;
    return info.response;
  }

  // Counts over the whole captured log, not just the lines of the current test.
  static size_t warnings(const std::string& text) { return world_->log().count(Warn, text); }

  static ReporterWorld* world_;
};

ReporterWorld* SimItemCatalogTest::world_ = nullptr;

// Compares the quaternions component by component, so q and -q count as different although they
// describe the same rotation. EXPECT lets one run show each component that is off.
void expectPose(const geometry_msgs::Pose& pose, const ignition::math::Pose3d& expected)
{
  EXPECT_NEAR(pose.position.x, expected.Pos().X(), 1e-9);
  EXPECT_NEAR(pose.position.y, expected.Pos().Y(), 1e-9);
  EXPECT_NEAR(pose.position.z, expected.Pos().Z(), 1e-9);
  EXPECT_NEAR(pose.orientation.x, expected.Rot().X(), 1e-9);
  EXPECT_NEAR(pose.orientation.y, expected.Rot().Y(), 1e-9);
  EXPECT_NEAR(pose.orientation.z, expected.Rot().Z(), 1e-9);
  EXPECT_NEAR(pose.orientation.w, expected.Rot().W(), 1e-9);
}

TEST_F(SimItemCatalogTest, LogsTheParametersItRead)
{
  const ros_test_support::LogCapture& log = world_->log();
  // Two catalogs report 0: the one with defaults and the one whose flag is the text "true", which
  // falls back to false.
  EXPECT_EQ(log.count(Info, "SimItemCat: Got objects publish flag: <0>"), 2u) << log.dump();
  // The wording is what typed_params::read builds for a bool, with boolalpha printing the fallback
  // as "false" instead of 0. A count of one also shows that neither an absent flag nor a real bool
  // causes the warning.
  EXPECT_EQ(log.count(Warn, "Parameter /sim_world_reporters/publish_world_objects should be a bool (true or "
                            "false); using its default false"),
            1u);
  EXPECT_EQ(log.count(Info, "SimItemCat: Got objects publish flag: <1>"), 1u);
  EXPECT_TRUE(log.contains(Info, "SimItemCat: Got objects topic name: <world/objects>"));
  EXPECT_TRUE(log.contains(Info, "SimItemCat: Got objects topic name: <snapshots/objects>"));
  EXPECT_TRUE(log.contains(Info, "<world/request_object>"));
  EXPECT_TRUE(log.contains(Info, "<snapshots/request_object>"));
  EXPECT_TRUE(log.contains(Info, "SimItemCat: Got objects frame id: <world>"));
  EXPECT_TRUE(log.contains(Info, "SimItemCat: Got objects frame id: <map>"));
}

TEST_F(SimItemCatalogTest, BoxesAndSpheresAreDescribedAsThemselves)
{
  // Taken before the call, so it is a lower bound for the stamp, which must come from the lookup
  // and not from an earlier moment.
  const ros::Time before = ros::Time::now();
  const percept_msgs::ObjectInfoResponse crate = lookUp("crate", true);
  EXPECT_TRUE(crate.success);
  EXPECT_EQ(crate.error_code, 0);
  const Object& object = crate.object;
  EXPECT_EQ(object.name, "crate");
  EXPECT_EQ(object.header.frame_id, "world");
  EXPECT_GE(object.header.stamp, before);
  EXPECT_EQ(object.content, Object::SHAPE);
  EXPECT_EQ(object.primitive_origin, Object::ORIGIN_AVERAGE);
  EXPECT_EQ(object.mesh_origin, Object::ORIGIN_UNDEFINED);
  ASSERT_EQ(object.primitives.size(), 1u);
  EXPECT_EQ(object.primitives[0].type, SolidPrimitive::BOX);
  EXPECT_EQ(object.primitives[0].dimensions, std::vector<double>({0.4, 0.6, 0.2}));
  // The collision's pose on its link, carried by the link's world pose.
  const ignition::math::Pose3d expected =
      ignition::math::Pose3d(0.1, 0, 0.05, 0, 0, 0) + ignition::math::Pose3d(1, 2, 0.1, 0, 0, 0.5);
  // The order of the sum matters: the left pose is expressed in the frame of the right one. The
  // offset 0.1 0 0.05 is turned by yaw 0.5 and then shifted, giving about 1.0878 2.0479 0.15.
  ASSERT_EQ(object.primitive_poses.size(), 1u);
  expectPose(object.primitive_poses[0], expected);
  // With a single collision the object's origin coincides with that collision's pose.
  expectPose(object.origin, expected);
  EXPECT_TRUE(object.meshes.empty() && object.mesh_poses.empty() && object.planes.empty() &&
              object.plane_poses.empty());
  EXPECT_TRUE(object.type.key.empty());

  const Object ball = lookUp("ball", true).object;
  ASSERT_EQ(ball.primitives.size(), 1u);
  EXPECT_EQ(ball.primitives[0].type, SolidPrimitive::SPHERE);
  // A sphere has one dimension, its radius.
  EXPECT_EQ(ball.primitives[0].dimensions, std::vector<double>({0.15}));
  ASSERT_EQ(ball.primitive_poses.size(), 1u);
  expectPose(ball.primitive_poses[0], ignition::math::Pose3d(-1, 0, 0.15, 0, 0, 0));
}

TEST_F(SimItemCatalogTest, OtherShapesAreDescribedByTheirBoundingBoxOnEveryLookup)
{
  const std::string unsupported = "of collision wall not supported. Using bounding box instead.";
  // The log is shared, so the loop checks growth from this count instead of an absolute number.
  const size_t before = warnings(unsupported);
  for (int lookup = 1; lookup <= 2; ++lookup)
  {
    const Object can = lookUp("can", true).object;
    // This warning is repeated for each lookup, unlike the flat-box warning, which appears once.
    EXPECT_EQ(warnings(unsupported), before + lookup) << world_->log().dump();
    ASSERT_EQ(can.primitives.size(), 1u);
    EXPECT_EQ(can.primitives[0].type, SolidPrimitive::BOX);
    ASSERT_EQ(can.primitives[0].dimensions.size(), 3u);
    // A radius of 0.05 gives a box 0.1 wide in x and y, and the length 0.3 becomes its height. The
    // tolerance allows for rounding, as these sizes are derived and not copied from the model.
    EXPECT_NEAR(can.primitives[0].dimensions[0], 0.1, 1e-9);
    EXPECT_NEAR(can.primitives[0].dimensions[1], 0.1, 1e-9);
    EXPECT_NEAR(can.primitives[0].dimensions[2], 0.3, 1e-9);
    // The box keeps the collision's pose; it is not re-centred.
    ASSERT_EQ(can.primitive_poses.size(), 1u);
    expectPose(can.primitive_poses[0], ignition::math::Pose3d(0, -1, 0.15, 0, 0, 0));
  }

  // A plane's bounding box is flat: its pose stays, it gets no primitive.
  const Object ground = lookUp("ground_plane", true).object;
  // One pose but no primitive: the two lists can differ in length, so a reader can't pair them by
  // index once a shape has been skipped.
  EXPECT_EQ(ground.primitive_poses.size(), 1u);
  EXPECT_TRUE(ground.primitives.empty());
  // The content is still SHAPE, as geometry was asked for and there is a collision, even though no
  // shape came out.
  EXPECT_EQ(ground.content, Object::SHAPE);
  // An exact count works because this is the only lookup of ground_plane with geometry in these
  // tests.
  EXPECT_EQ(warnings("Skipping coll collision because its bounding box is flat"), 1u);
  EXPECT_EQ(warnings("Skipping coll collision of link link of model ground_plane, could not get "
                     "SolidPrimitive."),
            1u);
}

TEST_F(SimItemCatalogTest, FlatBoxesAreSkippedWithOneWarningPerProcess)
{
  for (int lookup = 1; lookup <= 2; ++lookup)
  {
    const Object sheets = lookUp("sheets", true).object;
    EXPECT_EQ(sheets.primitive_poses.size(), 2u);
    EXPECT_TRUE(sheets.primitives.empty());
    // The skip message that names the link and model comes with each lookup, so the count follows
    // the loop: 1, then 2.
    EXPECT_EQ(warnings("Skipping coll second of link body of model sheets, could not get SolidPrimitive."),
              static_cast<size_t>(lookup));
  }
  // Two lookups of two flat boxes make four skips, yet just the very first one leaves this
  // message; "second" never gets its own.
  EXPECT_EQ(warnings("Skipping coll first because its bounding box is flat"), 1u) << world_->log().dump();
  EXPECT_EQ(warnings("Skipping coll second because its bounding box is flat"), 0u);
}

TEST_F(SimItemCatalogTest, WithoutGeometryOnlyThePosesOfAllCollisionsInLinkOrder)
{
  const Object twin = lookUp("twin", false).object;
  EXPECT_EQ(twin.content, Object::POSE);
  EXPECT_TRUE(twin.primitives.empty());
  ASSERT_EQ(twin.primitive_poses.size(), 2u);
  expectPose(twin.primitive_poses[0], ignition::math::Pose3d(2, 2, 0.5, 0, 0, 0));
  expectPose(twin.primitive_poses[1], ignition::math::Pose3d(2, 3, 0.5, 0, 0, 0));
  // The origin is the first collision's pose, 2 2 0.5, and not the midpoint 2 2.5 0.5, while the
  // origin kind below still reads ORIGIN_AVERAGE.
  EXPECT_EQ(twin.origin, twin.primitive_poses[0]);
  EXPECT_EQ(twin.primitive_origin, Object::ORIGIN_AVERAGE);
  EXPECT_EQ(twin.mesh_origin, Object::ORIGIN_UNDEFINED);

  const Object withShapes = lookUp("twin", true).object;
  ASSERT_EQ(withShapes.primitives.size(), 2u);
  // Index 1 is the cube of the link "right", so shapes come in the same link order as the poses.
  EXPECT_EQ(withShapes.primitives[1].dimensions, std::vector<double>({0.2, 0.2, 0.2}));
}

TEST_F(SimItemCatalogTest, ModelWithoutCollisionsHasNoPosesAndAZeroOrigin)
{
  for (bool geometry : {true, false})
  {
    const percept_msgs::ObjectInfoResponse response = lookUp("marker", geometry);
    EXPECT_TRUE(response.success);
    const Object& marker = response.object;
    EXPECT_EQ(marker.name, "marker");
    EXPECT_TRUE(marker.primitives.empty());
    EXPECT_TRUE(marker.primitive_poses.empty());
    EXPECT_EQ(marker.origin, geometry_msgs::Pose());  // orientation w 0 as well
    // With no collision the content stays 0 whether or not geometry was requested; neither SHAPE
    // nor POSE is set.
    EXPECT_EQ(marker.content, 0);
    EXPECT_EQ(marker.primitive_origin, Object::ORIGIN_AVERAGE);
    EXPECT_EQ(marker.mesh_origin, Object::ORIGIN_UNDEFINED);
  }
}

TEST_F(SimItemCatalogTest, UnknownModelIsReportedInTheResponse)
{
  for (bool geometry : {true, false})
  {
    const percept_msgs::ObjectInfoResponse response = lookUp("no_such_model", geometry);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.error_code, 1);
    // Compares with a default object, so even the header and the name must be left unfilled.
    EXPECT_EQ(response.object, Object());
  }
}

TEST_F(SimItemCatalogTest, NoObjectTopicUnlessPublishingIsEnabled)
{
  ros::master::V_TopicInfo topics;
  ASSERT_TRUE(ros::master::getTopics(topics));
  bool snapshots = false;
  for (const ros::master::TopicInfo& topic : topics)
  {
    EXPECT_NE(topic.name, "/sim_world_reporters/world/objects");
    EXPECT_NE(topic.name, "/sim_world_reporters/text_flag/objects");
    // The positive control: finding this topic shows that the list would have revealed the other
    // two had they been advertised. It needs no subscriber to be listed.
    snapshots = snapshots || topic.name == kSnapshotTopic;
  }
  EXPECT_TRUE(snapshots);
  // The catalog that does not publish still answers.
  EXPECT_TRUE(lookUp("ball", false).success);
}

TEST_F(SimItemCatalogTest, PublishesWholeSnapshotsOnlyWhileSubscribed)
{
  world_->world().step(100);  // nobody subscribes: nothing is collected
  ros_test_support::MessageRecorder<Object> recorder(kSnapshotTopic);
  ASSERT_TRUE(recorder.waitForPublisher(20.0));
  // Without a world update while subscribed there is nothing to publish.
  EXPECT_FALSE(recorder.waitForCount(1, 1.0));

  const gazebo::physics::Model_V models = world_->world().world()->Models();
  // Each model gives one message, so a snapshot is as long as the model list, including models
  // without collisions such as "marker".
  const size_t perSnapshot = models.size();
  // Must be an ASSERT, since the loop below indexes two full snapshots of messages.
  ASSERT_TRUE(world_->stepUntil([&] { return recorder.count() >= 2 * perSnapshot; }, 30.0));
  const std::vector<Object> objects = recorder.messages();
  for (size_t i = 0; i < 2 * perSnapshot; ++i)
  {
    const Object& object = objects[i];
    // The index wraps after each snapshot, so with 7 models message 7 must name the first model
    // again. A missing, repeated or reordered object would shift the names and fail here.
    EXPECT_EQ(object.name, models[i % perSnapshot]->GetName()) << i;
    EXPECT_EQ(object.header.frame_id, "map");
    // Poses only; a model without collisions keeps the default content.
    EXPECT_EQ(object.content, object.primitive_poses.empty() ? 0 : Object::POSE) << object.name;
    EXPECT_TRUE(object.primitives.empty());
  }

  // At most five snapshots a second, however fast the world steps: the rate is the
  // behaviour, over 2 s of wall time of steps, with two snapshots more for the span's ends.
  recorder.clear();
  // A steady clock measures wall time, independent of simulated time and of changes to the system
  // clock.
  const auto start = std::chrono::steady_clock::now();
  world_->stepUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(2); }, 10.0);
  // Measured again after stepping because the loop may overrun two seconds, and the limit must fit
  // the real span.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // For 2.1 seconds the limit is ceil(10.5) + 2 = 13 snapshots, or 91 messages with 7 models. It
  // is only an upper bound; a slower rate passes too.
  EXPECT_LE(recorder.count(), static_cast<size_t>(std::ceil(seconds * 5.0) + 2) * perSnapshot);
}

}  // namespace
