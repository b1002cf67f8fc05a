// Start-up of the ROS API plugin inside the host: ROS is up before any
// model plugin is constructed, the node is "gazebo", /clock follows the
// simulation time and the services are offered.
#include <gtest/gtest.h>

#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include <atomic>
#include <memory>
#include <mutex>

#include <ros_test_support/log_capture.h>
#include <ros_test_support/wait.h>

#include <gazebo_ros_api_testing/RosApiWorld.h>

namespace
{

const char* const kProbeModel = R"(
  <model name="probe">
    <static>true</static>
    <link name="link"/>
    <plugin name="probe" filename=")" ROS_STATE_PROBE_PLUGIN R"("/>
  </model>)";

class RosApiStartup : public ::testing::Test
{
protected:
  static void SetUpTestCase()
  {
    log_ = new ros_test_support::LogCapture();
    world_ = new gazebo_ros_api::testing::RosApiWorld(sim_host::TestWorld::worldWith(kProbeModel));
  }

  // The capture goes first: it cannot outlive the ROS shutdown that ends the world.
  static void TearDownTestCase()
  {
    delete log_;
    delete world_;
  }

  static ros_test_support::LogCapture* log_;
  static gazebo_ros_api::testing::RosApiWorld* world_;
};

ros_test_support::LogCapture* RosApiStartup::log_ = nullptr;
gazebo_ros_api::testing::RosApiWorld* RosApiStartup::world_ = nullptr;

TEST_F(RosApiStartup, RosIsUpBeforeModelPluginsAreConstructed)
{
  EXPECT_TRUE(ros::isInitialized());
  EXPECT_EQ(ros::this_node::getName(), "/gazebo");
  EXPECT_TRUE(log_->contains(ros::console::levels::Info, "Probe constructed, ROS initialised: yes"))
      << log_->dump();
  EXPECT_TRUE(log_->contains(ros::console::levels::Info, "Probe loaded on probe")) << log_->dump();
  EXPECT_FALSE(log_->contains(ros::console::levels::Fatal, "has not been initialized"));
}

TEST_F(RosApiStartup, OffersTheServicesInGazebo)
{
  EXPECT_TRUE(ros::service::waitForService("/gazebo/spawn_sdf_model", ros::Duration(10.0)));
  EXPECT_TRUE(ros::service::waitForService("/gazebo/set_physics_properties", ros::Duration(10.0)));
}

TEST_F(RosApiStartup, ClockFollowsTheSimulationTime)
{
  std::mutex mutex;
  ros::Time last;
  std::atomic<int> received{0};
  ros::NodeHandle node;
  ros::Subscriber subscriber = node.subscribe<rosgraph_msgs::Clock>(
      "/clock", 100, [&](const rosgraph_msgs::Clock::ConstPtr& clock) {
        std::lock_guard<std::mutex> lock(mutex);
        last = clock->clock;
        ++received;
      });
  ASSERT_TRUE(ros_test_support::waitUntil([&] { return subscriber.getNumPublishers() == 1; }, 20.0));

  sim_host::TestWorld& world = world_->world();
  // Each step publishes the time at its start; the last of 50 is 49 steps in.
  const double start = world.simTime();
  world.step(50);
  const double expected = world.simTime() - 0.001;
  ASSERT_GT(expected, start);
  ros_test_support::waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return std::abs(last.toSec() - expected) < 1e-9;
      },
      20.0);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_NEAR(last.toSec(), expected, 1e-9);
  EXPECT_GE(received.load(), 2);
}

}  // namespace
