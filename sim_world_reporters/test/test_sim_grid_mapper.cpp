// The occupancy map plugin inside the host with the ROS API plugin: the
// map of a small world of known boxes through the service and the topics,
// the metadata, the robot left out, and the parameters printed at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nav_msgs/GetMap.h>
#include <nav_msgs/MapMetaData.h>
#include <nav_msgs/OccupancyGrid.h>
#include <ros/ros.h>
#include <ros_test_support/message_recorder.h>

#include "ReporterWorld.h"

namespace
{

using ros::console::levels::Warn;
using sim_world_reporters_test::ReporterWorld;

// Box edges lie half-way between the 0.1 m sample points.
const char* const kModels = R"(
  <model name="crate">
    <static>true</static>
    <pose>2.05 3.05 0.25 0 0 0</pose>
    <link name="body">
      <collision name="c"><geometry><box><size>1.0 0.6 0.5</size></box></geometry></collision>
    </link>
  </model>
  <model name="wall">
    <static>true</static>
    <pose>-5.05 -4.05 0.25 0 0 0</pose>
    <link name="body">
      <collision name="c"><geometry><box><size>0.2 2.0 0.5</size></box></geometry></collision>
    </link>
  </model>
  <model name="robot">
    <static>true</static>
    <pose>5.05 5.05 0.25 0 0 0</pose>
    <link name="base">
      <collision name="c"><geometry><box><size>0.4 0.4 0.5</size></box></geometry></collision>
    </link>
    <link name="arm">
      <pose>0 2.0 0.35 0 0 0</pose>
      <collision name="c"><geometry><box><size>0.4 0.4 0.2</size></box></geometry></collision>
    </link>
  </model>
  <model name="pedestal">
    <static>true</static>
    <pose>5.05 7.05 0.1 0 0 0</pose>
    <link name="body">
      <collision name="c"><geometry><box><size>0.2 0.2 0.2</size></box></geometry></collision>
    </link>
  </model>
  <model name="lamp">
    <static>true</static>
    <pose>-2.05 6.05 1.5 0 0 0</pose>
    <link name="body">
      <collision name="c"><geometry><box><size>0.4 0.4 0.4</size></box></geometry></collision>
    </link>
  </model>)";

// The rectangle one collision box covers on the ground, in world coordinates: the crate's centre x
// of 2.05 and size of 1.0 give 1.55 to 2.55. A model with several boxes has several entries under
// the same name.
struct Footprint
{
  std::string model;
  double minX, maxX, minY, maxY;
};

// The lamp hangs above the rays' start and never shows; the robot's arm
// reaches over the pedestal, which shows through it.
const std::vector<Footprint> kFootprints = {{"crate", 1.55, 2.55, 2.75, 3.35},
                                            {"wall", -5.15, -4.95, -5.05, -3.05},
                                            {"robot", 4.85, 5.25, 4.85, 5.25},
                                            {"robot", 4.85, 5.25, 6.85, 7.25},
                                            {"pedestal", 4.95, 5.15, 6.95, 7.15}};

// 0.1f widened to double is about 0.1000000015, so the quotient is about 199.999997 and the cast
// makes it 199, not 200. The plugin truncates the same way for the ray grid and for the metadata,
// so both sizes agree.
const unsigned int kCells = 199;  // 20 m over the single-precision 0.1 m, truncated

// Cell j of row i is sampled at x = -10 + (j + 1) r, y = -10 + i r.
std::vector<int8_t> expectedCells(const std::string& robotName)
{
  // Widened from float as the plugin does it; a plain 0.1 would put the samples at slightly
  // different places.
  const double r = static_cast<double>(0.1f);
  std::vector<int8_t> cells(kCells * kCells, 0);
  for (unsigned int i = 0; i < kCells; ++i)
    for (unsigned int j = 0; j < kCells; ++j)
    {
      // The column has the + 1 and the row has not, because createMap steps along x before each
      // cast but starts a row at its own y. Cell 0 is thus sampled near (-9.9, -10.0).
      const double x = -10.0 + (j + 1) * r, y = -10.0 + i * r;
      for (const Footprint& box : kFootprints)
        if (box.model != robotName && x > box.minX && x < box.maxX && y > box.minY && y < box.maxY)
          cells[i * kCells + j] = 100;
    }
  return cells;
}

// Serves for the info of a map and for the metadata topic alike, as createMap fills the info from
// getMetaData. Exact comparison is right here: the resolution is the same float constant and the
// origin is a whole number.
void expectMetaData(const nav_msgs::MapMetaData& info)
{
  EXPECT_EQ(info.resolution, 0.1f);
  EXPECT_EQ(info.width, kCells);
  EXPECT_EQ(info.height, kCells);
  EXPECT_EQ(info.origin.position.x, -10.0);
  EXPECT_EQ(info.origin.position.y, -10.0);
  EXPECT_EQ(info.origin.position.z, 0.0);
  geometry_msgs::Quaternion identity;
  identity.w = 1.0;
  EXPECT_EQ(info.origin.orientation, identity);
  EXPECT_GT(info.map_load_time, ros::Time(0));
}

// Shares one world with five mappers among all tests. Each mapper has its own service name, and
// each keeps the settings it read when constructed, although the next load replaces the
// parameters. Three of them have no map topic, so each of these logs the warning that no map is
// published. The models are static, so stepping the world in one test does not change the map
// another expects.
class SimGridMapperTest : public ::testing::Test
{
protected:
  static void SetUpTestCase()
  {
    world_ = new ReporterWorld(sim_host::TestWorld::worldWith(kModels));
    ::testing::internal::CaptureStdout();
    // One mapper with the defaults: a service only.
    world_->loadPlugin(PLUGIN_LIBRARY, "map", {});
    // One that publishes, and takes the crate for its robot.
    world_->loadPlugin(PLUGIN_LIBRARY, "published_map",
                       {{"publish_map_topic", "grid"},
                        {"map_frame_id", "odom"},
                        {"map_metadata_topic", "grid_info"},
                        {"request_map_service", "other_map"},
                        {"robot_name", "crate"},
                        {"map_pub_frequency", "2.5"}});
    // One whose rate has no leading digits.
    world_->loadPlugin(PLUGIN_LIBRARY, "slow_map",
                       {{"publish_map_topic", "slow_grid"},
                        {"map_metadata_topic", "slow_info"},
                        {"request_map_service", "slow_map"},
                        {"map_pub_frequency", "fast"}});
    // Rates as YAML writes numbers; a robot name that is no text.
    world_->loadPlugin(PLUGIN_LIBRARY, "numeric_map",
                       {{"request_map_service", "numeric_map"}, {"map_pub_frequency", 3}, {"robot_name", 7}});
    // The number 2.5 stays 2.5, whereas the text "2.5" above is cut to 2. Without a map topic the
    // rate is printed but starts no timer.
    world_->loadPlugin(PLUGIN_LIBRARY, "fractional_map",
                       {{"request_map_service", "fractional_map"}, {"map_pub_frequency", 2.5}});
    // Capturing began after the world was built and ends after the last load, so this holds what
    // the mappers print while loading.
    loadOutput_ = new std::string(::testing::internal::GetCapturedStdout());
    // Waits for the two services that the tests call.
    ASSERT_TRUE(ros::service::waitForService("/dynamic_map", ros::Duration(20.0)));
    ASSERT_TRUE(ros::service::waitForService("/other_map", ros::Duration(20.0)));
  }

  static void TearDownTestCase()
  {
    // Ends the world and ROS while the test program still runs, not during the destruction of
    // static objects.
    delete world_;
    delete loadOutput_;
  }

  // A failed call is recorded and yields an empty grid, as an ASSERT cannot be used in a function
  // that returns a value. Callers therefore check the size before they compare or index the cells.
  static nav_msgs::OccupancyGrid requestMap(const std::string& service)
  {
    nav_msgs::GetMap map;
    EXPECT_TRUE(ros::service::call(service, map)) << service;
    return map.response.map;
  }

  static ReporterWorld* world_;
  static std::string* loadOutput_;
};

ReporterWorld* SimGridMapperTest::world_ = nullptr;
std::string* SimGridMapperTest::loadOutput_ = nullptr;

// Searches the joined output of all five mappers, so it shows that a line was printed, not by
// which mapper.
TEST_F(SimGridMapperTest, PrintsEachParameterItRead)
{
  const std::string& out = *loadOutput_;
  for (const char* line : {"Got gazebo map topic name :\n", "Got gazebo map frame id: /map\n",
                           "Got gazebo map metadata topic name:map_metadata\n",
                           "Got gazebo map service name: dynamic_map\n",
                           "Got gazebo map publisher robot name: robot\n",
                           "Got gazebo map publish frequency: <1> from string 1\n",
                           "Got gazebo map topic name :grid\n", "Got gazebo map frame id: odom\n",
                           "Got gazebo map metadata topic name:grid_info\n",
                           "Got gazebo map service name: other_map\n",
                           "Got gazebo map publisher robot name: crate\n",
                           "Got gazebo map publish frequency: <2> from string 2.5\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin\n" << out;
  // The constructor prints the rate as read; the fallback to 1 Hz comes later, in Load, and does
  // not show here.
  EXPECT_NE(out.find("Got gazebo map publish frequency: <0> from string fast\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Got gazebo map publish frequency: <3> from string 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Got gazebo map publish frequency: <2.5> from string 2.5\n"), std::string::npos) << out;
  EXPECT_TRUE(world_->log().contains(
      Warn, "Parameter /sim_world_reporters/robot_name should be a string; using its default robot"))
      << world_->log().dump();
  // Only the mapper without a map topic warns of it.
  EXPECT_EQ(world_->log().count(Warn, "no map is published"), 3u) << world_->log().dump();
}

// The warning dates from the loading of the slow mapper. It is expected once, since a mapper
// without a map topic returns from Load before its rate is checked.
TEST_F(SimGridMapperTest, ARateThatIsNoPositiveNumberFallsBackToOneHertz)
{
  EXPECT_EQ(world_->log().count(Warn, "map_pub_frequency 0 is not a positive number of Hz; publishing at 1 Hz"),
            1u)
      << world_->log().dump();
  // Only metadata are asked for here.
  ros_test_support::MessageRecorder<nav_msgs::MapMetaData> metaData("/slow_info");
  ASSERT_TRUE(metaData.waitForPublisher(20.0));
  // The world has to step while waiting: a tick publishes only after an update, and an earlier
  // tick may have used up the initial flag before the subscriber connected.
  ASSERT_TRUE(world_->stepUntil([&] { return metaData.count() >= 1; }, 60.0));
  expectMetaData(metaData.messages().front());
}

TEST_F(SimGridMapperTest, ServiceMapShowsTheBoxesButNotTheRobot)
{
  ::testing::internal::CaptureStdout();
  const nav_msgs::OccupancyGrid map = requestMap("/dynamic_map");
  // The plugin prints before its callback returns, so the line is already captured when the call
  // has come back.
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Received service request for map!\n"),
            std::string::npos);

  EXPECT_EQ(map.header.frame_id, "/map");
  EXPECT_GT(map.header.stamp, ros::Time(0));
  expectMetaData(map.info);
  ASSERT_EQ(map.data.size(), kCells * kCells);
  // Covers the see-through case as well: under the arm, which spans 0.5 to 0.7 m in height, the
  // rays must go on to the pedestal, whose top is at 0.2 m.
  EXPECT_EQ(map.data, expectedCells("robot"));
  // The crate's centre, sampled at (2.0, 3.0).
  EXPECT_EQ(map.data[130 * kCells + 119], 100);
}

// This mapper takes the crate for its robot, so the crate's cells turn free and both boxes of the
// model named robot turn occupied.
TEST_F(SimGridMapperTest, TheRobotNameDecidesWhichModelIsLeftOut)
{
  const nav_msgs::OccupancyGrid map = requestMap("/other_map");
  EXPECT_EQ(map.header.frame_id, "odom");
  ASSERT_EQ(map.data.size(), kCells * kCells);
  EXPECT_EQ(map.data, expectedCells("crate"));
}

TEST_F(SimGridMapperTest, TopicsOnlyWithAMapTopic)
{
  ros::master::V_TopicInfo topics;
  ASSERT_TRUE(ros::master::getTopics(topics));
  std::vector<std::string> names;
  for (const ros::master::TopicInfo& topic : topics)
    names.push_back(topic.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "/grid"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "/grid_info"), names.end());
  // The default metadata topic would appear if a mapper without a map topic went on to advertise,
  // as those three keep that default name.
  EXPECT_EQ(std::find(names.begin(), names.end(), "/map_metadata"), names.end());
}

TEST_F(SimGridMapperTest, PublishesWhileTheWorldMovesAndStopsWhenItHalts)
{
  // The rate of this mapper is the text "2.5", read as 2, so its timer period is half a second.
  ros_test_support::MessageRecorder<nav_msgs::OccupancyGrid> maps("/grid");
  ros_test_support::MessageRecorder<nav_msgs::MapMetaData> metaData("/grid_info");
  ASSERT_TRUE(maps.waitForPublisher(20.0));
  ASSERT_TRUE(metaData.waitForPublisher(20.0));
  // Asking for two of each shows repeated publishing: after the first, another tick publishes only
  // if the world has been updated since.
  ASSERT_TRUE(world_->stepUntil([&] { return maps.count() >= 2 && metaData.count() >= 2; }, 60.0));

  const nav_msgs::OccupancyGrid map = maps.messages().front();
  EXPECT_EQ(map.header.frame_id, "odom");
  expectMetaData(map.info);
  EXPECT_EQ(map.data, expectedCells("crate"));
  expectMetaData(metaData.messages().front());

  // Halted, the world is published at most once more (its last update waits for the next
  // tick), however late the ticks come: 3.5 s are three ticks at 1 Hz and a half more.
  const size_t published = maps.count();
  // Nothing steps the world here. The last step may have left the update flag set, which allows
  // one more map; the tick that sends it clears the flag, and later ticks return early.
  EXPECT_TRUE(ros_test_support::holdsFor([&] { return maps.count() <= published + 1; }, 3.5))
      << maps.count() - published << " maps without an update of the world";
  // Counted afresh, because that one extra map may have arrived; against the older count the next
  // check could pass without a new update.
  const size_t halted = maps.count();
  EXPECT_TRUE(world_->stepUntil([&] { return maps.count() > halted; }, 60.0));
}

}  // namespace
