// The set_physics_properties service: its settings reach the running
// world; a refused request changes none of them.
#include <gtest/gtest.h>

#include <gazebo/physics/physics.hh>
#include <gazebo_msgs/SetPhysicsProperties.h>
#include <ros/ros.h>

#include <limits>
#include <string>

#include <gazebo_ros_api_testing/RosApiWorld.h>

#include "default_physics.h"

namespace
{

// Each test sends a complete request over the ROS service and then reads the result straight from
// the engine in the same process, so the request path and its effect are checked independently.
// One world serves all the tests, since ROS can start only once per process. Requests begin as
// defaultPhysicsRequest() with some fields changed, and TearDown sends the unchanged defaults so
// that no setting leaks into the next test. The falling box keeps its motion between tests, so
// checks on it must hold whatever speed it already has.
const char* const kFallingBox = R"(
  <model name="falling">
    <pose>0 0 100 0 0 0</pose>
    <link name="link">
      <inertial><mass>1</mass></inertial>
      <collision name="collision"><geometry><box><size>0.1 0.1 0.1</size></box></geometry></collision>
    </link>
  </model>)";

class PhysicsService : public ::testing::Test
{
protected:
  static void SetUpTestCase()
  {
    world_ = new gazebo_ros_api::testing::RosApiWorld(sim_host::TestWorld::worldWith(kFallingBox, false));
  }

  static void TearDownTestCase()
  {
    delete world_;
  }

  void SetUp() override
  {
    // A failed ASSERT here makes gtest skip the test body, so no test calls a service that is not
    // offered yet.
    ASSERT_TRUE(ros::service::waitForService("/gazebo/set_physics_properties", ros::Duration(10.0)));
  }

  void TearDown() override
  {
    // RefusedValuesChangeNothing relies on this reset: it expects step 0.001, gravity -9.8 and erp
    // 0.2 even after tests that changed them.
    EXPECT_TRUE(call(defaultPhysicsRequest()).success);
  }

  sim_host::TestWorld& world() { return world_->world(); }
  gazebo::physics::PhysicsEnginePtr physics() { return world().world()->Physics(); }

  // Takes the request by value because the ROS call writes the response into the same object; the
  // caller's copy stays as it was.
  gazebo_msgs::SetPhysicsProperties::Response call(gazebo_msgs::SetPhysicsProperties set)
  {
    EXPECT_TRUE(ros::service::call("/gazebo/set_physics_properties", set));
    return set.response;
  }

  static gazebo_ros_api::testing::RosApiWorld* world_;
};

gazebo_ros_api::testing::RosApiWorld* PhysicsService::world_ = nullptr;

TEST_F(PhysicsService, TimeStepSetsTheSimulatedTimePerStep)
{
  gazebo_msgs::SetPhysicsProperties set = defaultPhysicsRequest();
  set.request.time_step = 0.0025;
  set.request.max_update_rate = 0.0;
  const gazebo_msgs::SetPhysicsProperties::Response response = call(set);
  ASSERT_TRUE(response.success) << response.status_message;
  EXPECT_DOUBLE_EQ(physics()->GetMaxStepSize(), 0.0025);
  EXPECT_DOUBLE_EQ(physics()->GetRealTimeUpdateRate(), 0.0);

  const double start = world().simTime();
  world().step(40);
  // 40 steps of 0.0025 s make 0.1 s; at the default 0.001 s they would make only 0.04 s.
  EXPECT_NEAR(world().simTime() - start, 0.1, 1e-9);
}

TEST_F(PhysicsService, ZeroGravityStopsTheAcceleration)
{
  const gazebo::physics::ModelPtr box = world().model("falling");
  world().step(100);
  const double falling = box->WorldLinearVel().Z();
  // 100 steps of 0.001 s at -9.8 m/s^2 add about -0.98 m/s. The loose bound also holds when an
  // earlier test has already let the box fall.
  ASSERT_LT(falling, -0.5);

  gazebo_msgs::SetPhysicsProperties set = defaultPhysicsRequest();
  set.request.gravity.z = 0.0;
  ASSERT_TRUE(call(set).success);
  EXPECT_EQ(world().world()->Gravity(), ignition::math::Vector3d::Zero);
  world().step(200);
  // Without gravity the box keeps its speed rather than stopping. Starting 100 m up, it meets
  // nothing on the way that could change its velocity.
  EXPECT_NEAR(box->WorldLinearVel().Z(), falling, 1e-6);
}

TEST_F(PhysicsService, SolverSettingsReachTheEngine)
{
  gazebo_msgs::SetPhysicsProperties set = defaultPhysicsRequest();
  set.request.ode_config.sor_pgs_iters = 80;
  set.request.ode_config.sor_pgs_w = 1.1;
  set.request.ode_config.erp = 0.5;
  set.request.ode_config.cfm = 1e-5;
  set.request.ode_config.contact_surface_layer = 0.002;
  set.request.ode_config.contact_max_correcting_vel = 10.0;
  set.request.ode_config.max_contacts = 5;
  set.request.ode_config.auto_disable_bodies = false;
  ASSERT_TRUE(call(set).success);
  // Auto-disable is read from the engine itself, the other solver values from its ODE settings.
  EXPECT_FALSE(physics()->GetAutoDisable());
  const gazebo::physics::OdeSettings ode = physics()->GetOdeSettings();
  EXPECT_EQ(ode.iterations, 80);
  EXPECT_DOUBLE_EQ(ode.sor, 1.1);
  EXPECT_DOUBLE_EQ(ode.erp, 0.5);
  EXPECT_DOUBLE_EQ(ode.cfm, 1e-5);
  EXPECT_DOUBLE_EQ(ode.contactSurfaceLayer, 0.002);
  EXPECT_DOUBLE_EQ(ode.contactMaxCorrectingVel, 10.0);
  EXPECT_EQ(ode.maxContacts, 5u);
}

TEST_F(PhysicsService, RefusedValuesChangeNothing)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct
  {
    std::string what;
    // A plain function pointer accepts only lambdas without captures, so NaN and infinity are
    // passed in as arguments.
    void (*spoil)(gazebo_msgs::SetPhysicsProperties::Request&, double, double);
    std::string reason;
  } cases[] = {
    {"zero step", [](auto& r, double, double) { r.time_step = 0.0; }, "time_step: the time step (s) must lie in"},
    {"long step", [](auto& r, double, double) { r.time_step = 1e6; }, "time_step: the time step (s) must lie in"},
    {"NaN step", [](auto& r, double n, double) { r.time_step = n; }, "time_step is not a finite number"},
    {"negative rate", [](auto& r, double, double) { r.max_update_rate = -1.0; },
     "max_update_rate: the real-time update rate (Hz) must be 0 (unpaced) or a finite number of at least 1"},
    {"strong gravity", [](auto& r, double, double) { r.gravity.z = -1e300; }, "gravity: gravity z (m/s^2) must lie in"},
    {"many contacts", [](auto& r, double, double) { r.ode_config.max_contacts = 4294967295u; },
     "ode_config.max_contacts: contacts per colliding pair must lie in [1, 1000], got 4294967295"},
    {"infinite gravity", [](auto& r, double, double i) { r.gravity.y = i; }, "gravity.y is not a finite"},
    {"NaN erp", [](auto& r, double n, double) { r.ode_config.erp = n; }, "ode_config.erp is not a finite"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    gazebo_msgs::SetPhysicsProperties set = defaultPhysicsRequest();
    // These three values are acceptable and differ from the defaults, so a request applied in part
    // before its refusal would show. With too many contacts, for example, a step of 0.002 would
    // betray it.
    set.request.time_step = 0.002;
    set.request.gravity.z = -1.0;
    set.request.ode_config.erp = 0.4;
    // Spoiling comes last; otherwise the valid step of 0.002 would overwrite the bad one.
    c.spoil(set.request, nan, inf);
    const gazebo_msgs::SetPhysicsProperties::Response response = call(set);
    EXPECT_FALSE(response.success);
    EXPECT_NE(response.status_message.find(c.reason), std::string::npos) << response.status_message;
    EXPECT_DOUBLE_EQ(physics()->GetMaxStepSize(), 0.001);
    EXPECT_EQ(world().world()->Gravity(), ignition::math::Vector3d(0, 0, -9.8));
    EXPECT_DOUBLE_EQ(physics()->GetOdeSettings().erp, 0.2);
  }
}

}  // namespace
