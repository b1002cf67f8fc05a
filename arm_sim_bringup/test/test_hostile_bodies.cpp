// Bodies that ODE cannot integrate as they stand, as users make them in the
// launched system: boxes spawned into the arm (and the table) come out of
// it without flinging anything, and a physics setting that tears the arm
// apart freezes the arm, not the simulator. After each, the clock goes on
// and a request of the same kind is served.
#include <gtest/gtest.h>

#include <gazebo_msgs/SetPhysicsProperties.h>
#include <gazebo_msgs/SpawnModel.h>
#include <percept_msgs/ObjectInfo.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>
#include <sensor_msgs/JointState.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <ros_test_support/child_process.h>
#include <ros_test_support/wait.h>

#include "demo_world.h"

using arm_sim_bringup_test::DemoWorld;
using ros_test_support::waitUntil;

namespace
{

testing::Environment* const kWorld = testing::AddGlobalTestEnvironment(new DemoWorld(false));

/// A box of uniform density, with its inertia.
gazebo_msgs::SpawnModel boxSpawn(const std::string& name, double size, double mass, double x, double y, double z)
{
  const double inertia = mass * size * size / 6.0;
  std::ostringstream xml;
  xml << "<sdf version='1.6'><model name='" << name << "'><link name='link'><inertial><mass>" << mass
      << "</mass><inertia><ixx>" << inertia << "</ixx><iyy>" << inertia << "</iyy><izz>" << inertia
      << "</izz></inertia></inertial><collision name='c'><geometry><box><size>" << size << " " << size << " "
      << size << "</size></box></geometry></collision></link></model></sdf>";
  gazebo_msgs::SpawnModel spawn;
  spawn.request.model_name = name;
  spawn.request.model_xml = xml.str();
  spawn.request.initial_pose.position.x = x;
  spawn.request.initial_pose.position.y = y;
  spawn.request.initial_pose.position.z = z;
  spawn.request.initial_pose.orientation.w = 1.0;
  return spawn;
}

gazebo_msgs::SetPhysicsProperties demoPhysics()
{
  gazebo_msgs::SetPhysicsProperties set;
  set.request.time_step = 0.001;
  set.request.max_update_rate = 1000.0;
  set.request.gravity.z = -9.8;
  set.request.ode_config.auto_disable_bodies = true;
  set.request.ode_config.sor_pgs_iters = 50;
  set.request.ode_config.sor_pgs_w = 1.3;
  set.request.ode_config.contact_surface_layer = 0.001;
  set.request.ode_config.contact_max_correcting_vel = 100.0;
  set.request.ode_config.cfm = 1e-7;
  set.request.ode_config.erp = 0.2;
  set.request.ode_config.max_contacts = 20;
  return set;
}

class HostileBodies : public ::testing::Test
{
protected:
  void SetUp() override
  {
    clock_ = node_.subscribe<rosgraph_msgs::Clock>(
        "/clock", 10, [this](const rosgraph_msgs::Clock::ConstPtr& message) { time_ = message->clock.toSec(); });
    joints_ = node_.subscribe<sensor_msgs::JointState>("/jaco/joint_state", 10,
                                                       [this](const sensor_msgs::JointState::ConstPtr& state) {
                                                         std::lock_guard<std::mutex> lock(mutex_);
                                                         positions_ = state->position;
                                                       });
    spinner_.start();
    ASSERT_TRUE(waitUntil([this] { return !armPose().empty(); }, 30.0)) << DemoWorld::output();
  }

  std::vector<double> armPose()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return positions_;
  }

  /// The clock advances by this much simulated time, and the simulator still runs.
  void expectStepping(double seconds)
  {
    const double start = time_;
    EXPECT_TRUE(waitUntil([&] { return time_ > start + seconds; }, 60.0))
        << "the clock stands at " << time_ << "\n" << DemoWorld::output();
  }

  /// Where the lookup service finds the model; success false when it cannot.
  bool lookUp(const std::string& name, geometry_msgs::Point& position)
  {
    percept_msgs::ObjectInfo lookup;
    lookup.request.name = name;
    if (!ros::service::call("/sim_world_reporters/world/request_object", lookup) || !lookup.response.success)
      return false;
    position = lookup.response.object.primitive_poses.empty() ? geometry_msgs::Point()
                                                              : lookup.response.object.primitive_poses[0].position;
    return true;
  }

  // What the callbacks write goes last, after the spinner that runs them.
  std::atomic<double> time_{0.0};
  std::mutex mutex_;
  std::vector<double> positions_;
  ros::NodeHandle node_;
  ros::Subscriber clock_;
  ros::Subscriber joints_;
  ros::AsyncSpinner spinner_{1};
};

TEST_F(HostileBodies, BoxesSpawnedIntoTheArmComeOutOfItAndTheArmHoldsItsPose)
{
  const struct
  {
    const char* what;
    double size, mass, x, y, z;
    /// Whether the box can leave the arm; a box around the arm pushes it aside and rests on it.
    bool comesOut;
  } rows[] = {
      {"0.3 m of 5 kg dropped onto the hand", 0.3, 5.0, -0.3, -0.1, 1.9, true},
      {"0.5 m of 20 kg dropped onto the base", 0.5, 20.0, -0.45, 0.0, 2.1, true},
      {"0.2 m of 0.5 kg in the upper arm", 0.2, 0.5, -0.45, 0.0, 1.05, true},
      {"0.3 m of 1 kg in the base and shoulder", 0.3, 1.0, -0.45, 0.0, 0.95, true},
      {"1 m of 10 kg around the arm and into the table", 1.0, 10.0, -0.3, 0.0, 1.0, false},
  };
  const std::vector<double> held = armPose();
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
  {
    SCOPED_TRACE(rows[i].what);
    const std::string name = "overlap_" + std::to_string(i);
    gazebo_msgs::SpawnModel spawn = boxSpawn(name, rows[i].size, rows[i].mass, rows[i].x, rows[i].y, rows[i].z);
    ASSERT_TRUE(ros::service::call("/gazebo/spawn_sdf_model", spawn)) << DemoWorld::output();
    EXPECT_TRUE(spawn.response.success) << spawn.response.status_message;
    expectStepping(3.0);

    // Pushed out, not flung: it lies near the table, on it or on the floor, at rest.
    geometry_msgs::Point first, second;
    ASSERT_TRUE(lookUp(name, first)) << DemoWorld::output();
    expectStepping(0.5);
    ASSERT_TRUE(lookUp(name, second));
    EXPECT_LT(std::hypot(first.x, first.y), 3.0) << first.x << " " << first.y;
    EXPECT_GT(first.z, 0.0);
    EXPECT_LT(std::hypot(second.x - first.x, second.y - first.y), 0.1) << "still moving";
    // The arm held where its controller holds it.
    const std::vector<double> now = armPose();
    ASSERT_EQ(now.size(), held.size());
    for (size_t j = 0; j < now.size() && rows[i].comesOut; ++j)
      EXPECT_NEAR(now[j], held[j], 0.2) << "joint " << j;

    gazebo_msgs::SpawnModel valid = boxSpawn(name + "_valid", 0.04, 0.1, 0.45, -0.3 + 0.1 * i, 0.8);
    ASSERT_TRUE(ros::service::call("/gazebo/spawn_sdf_model", valid));
    EXPECT_TRUE(valid.response.success) << valid.response.status_message;
  }
  EXPECT_FALSE(ros_test_support::contains(DemoWorld::output(), "frozen")) << DemoWorld::output();
}

// Last in this binary: the arm may stay frozen.
TEST_F(HostileBodies, ConstraintsTooSoftToHoldTheArmAreReportedAndTheWorldStepsOn)
{
  gazebo_msgs::SetPhysicsProperties soft = demoPhysics();
  soft.request.ode_config.cfm = 1e10;
  ASSERT_TRUE(ros::service::call("/gazebo/set_physics_properties", soft));
  EXPECT_TRUE(soft.response.success) << soft.response.status_message;
  // The arm tears apart (frozen), or ODE's solver fails (the step undone).
  EXPECT_TRUE(waitUntil(
      [] {
        const std::string output = DemoWorld::output();
        return ros_test_support::contains(output, "World arm_demo: model 'jaco' frozen in step") ||
               ros_test_support::contains(output, "undone: ODE");
      },
      60.0))
      << DemoWorld::output();
  expectStepping(0.5);
  gazebo_msgs::SetPhysicsProperties valid = demoPhysics();
  ASSERT_TRUE(ros::service::call("/gazebo/set_physics_properties", valid));
  EXPECT_TRUE(valid.response.success) << valid.response.status_message;
  expectStepping(0.5);
}

}  // namespace
