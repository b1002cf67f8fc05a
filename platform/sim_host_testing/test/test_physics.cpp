// Physics a user can trust: gravity, contacts, motors, torques, limits, teleports, rays.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gazebo/physics/physics.hh>
#include <sim_host/geometry_snapshot.h>
#include <sim_host_testing/motor_playback.h>
#include <sim_host_testing/test_world.h>
#include <ros_test_support/log_capture.h>

namespace
{

using sim_host::TestWorld;
namespace physics = gazebo::physics;

/// A link with a box collision and the inertia of a uniform box.
std::string boxLink(const std::string& name, const std::string& pose, double mass, double x,
                    double y, double z, bool withCollision = true)
{
  const double ixx = mass * (y * y + z * z) / 12, iyy = mass * (x * x + z * z) / 12,
               izz = mass * (x * x + y * y) / 12;
  const std::string size = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z);
  return "<link name='" + name + "'><pose>" + pose + "</pose><inertial><mass>" +
         std::to_string(mass) + "</mass><inertia><ixx>" + std::to_string(ixx) +
         "</ixx><iyy>" + std::to_string(iyy) + "</iyy><izz>" + std::to_string(izz) +
         "</izz><ixy>0</ixy><ixz>0</ixz><iyz>0</iyz></inertia></inertial>" +
         (withCollision ? "<collision name='collision'><geometry><box><size>" + size +
                              "</size></box></geometry></collision>"
                        : "") +
         "</link>";
}

/// A hinge; its pose is given in the child link's frame, as SDF has it.
std::string hinge(const std::string& name, const std::string& type, const std::string& parent,
                  const std::string& child, const std::string& axis,
                  const std::string& pose = "0 0 0 0 0 0", const std::string& limit = "")
{
  return "<joint name='" + name + "' type='" + type + "'><pose>" + pose + "</pose><parent>" +
         parent + "</parent><child>" + child + "</child><axis><xyz>" + axis + "</xyz>" +
         (limit.empty() ? "" : "<limit>" + limit + "</limit>") + "</axis></joint>";
}

/// A body spinning about world z on a hinge at its centre (no gravity torque about z).
std::string spinner(const std::string& type = "continuous", const std::string& limit = "")
{
  // A 1 kg box 0.6 x 0.6 x 0.1: izz = 0.06.
  return "<model name='spinner'>" + boxLink("rotor", "0 0 1 0 0 0", 1.0, 0.6, 0.6, 0.1, false) +
         hinge("spin", type, "world", "rotor", "0 0 1", "0 0 0 0 0 0", limit) + "</model>";
}

/// Periods of a swinging pendulum over 10 s, after a swing-out of 0.1 rad.
struct Swing
{
  double period = 0;          ///< from the angle's upward zero crossings
  double velocityPeriod = 0;  ///< from the reported velocity's upward zero crossings
};

Swing swingPendulum(TestWorld& world)
{
  auto joint = world.model("pendulum")->GetJoint("pivot");
  EXPECT_TRUE(joint->SetPosition(0, 0.1));
  struct Crossings
  {
    double previous = 0, first = -1, last = -1;
    int count = 0;
    void add(double value, double time)
    {
      if (previous < 0 && value >= 0)
      {
        if (first < 0)
          first = time;
        last = time;
        ++count;
      }
      previous = value;
    }
    double period() const { return count >= 3 ? (last - first) / (count - 1) : 0.0; }
  } angle, velocity;
  angle.previous = joint->Position(0);
  const double step = world.world()->Physics()->GetMaxStepSize();
  for (int i = 0; i < 10000; ++i)
  {
    const double previous = joint->Position(0);
    world.step();
    const double q = joint->Position(0);
    // The angle's crossing interpolated within the step.
    angle.add(q, previous < 0 && q >= 0 ? world.simTime() - step * q / (q - previous) : world.simTime());
    velocity.add(joint->GetVelocity(0), world.simTime());
  }
  return Swing{angle.period(), velocity.period()};
}

/// A 1 kg bob on a massless rod of 1 m; `bobInertia` is the bob's own (kg m^2).
std::string pendulum(double bobInertia)
{
  const std::string i = std::to_string(bobInertia);
  return "<model name='pendulum'><link name='bob'><pose>0 0 1 0 0 0</pose><inertial><mass>1</mass>"
         "<inertia><ixx>" + i + "</ixx><iyy>" + i + "</iyy><izz>" + i +
         "</izz><ixy>0</ixy><ixz>0</ixz><iyz>0</iyz></inertia></inertial></link>" +
         hinge("pivot", "continuous", "world", "bob", "0 1 0", "0 0 1 0 0 0") + "</model>";
}

/// A world of the pendulum alone, with the given <solver> content.
std::string pendulumWorld(double bobInertia, const std::string& solver)
{
  return "<?xml version='1.0'?><sdf version='1.7'><world name='default'><gravity>0 0 -9.8</gravity>"
         "<physics name='default' type='ode'><max_step_size>0.001</max_step_size>"
         "<ode><solver>" + solver + "</solver></ode></physics>" + pendulum(bobInertia) +
         "</world></sdf>";
}

/// The compound pendulum's period at an amplitude of 0.1 rad.
double expectedPeriod(double bobInertia)
{
  return 2 * M_PI * std::sqrt((1.0 + bobInertia) / 9.8) * (1 + 0.1 * 0.1 / 16);
}

TEST(Physics, freePendulumSwingsWithTheSmallAnglePeriod)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(pendulum(1.67e-5), false));
  EXPECT_NEAR(swingPendulum(world).period, expectedPeriod(1.67e-5), 0.02 * expectedPeriod(1.67e-5));
}

// A bob with a small inertia of its own far from its joint, like an arm's
// hand: the quick solver gets its angle nearly right, but the velocity it
// reports flips sign within a swing, unless it is given many iterations; the
// exact solver gives both true.
TEST(Physics, pendulumOnTheSolverTheWorldNames)
{
  const double bob = 1.6e-4;
  const double expected = expectedPeriod(bob);  // 2.01 s
  struct Case
  {
    std::string solver;
    std::string type;
    int iterations;
    bool trueVelocity;
  };
  for (const Case& c : {Case{"<type>world</type>", "world", 50, true},
                        Case{"<type>quick</type><iters>50</iters><sor>1.3</sor>", "quick", 50, false},
                        Case{"<type>quick</type><iters>1000</iters>", "quick", 1000, true}})
  {
    SCOPED_TRACE(c.solver);
    auto world = TestWorld::fromString(pendulumWorld(bob, c.solver));
    const physics::OdeSettings ode = world.world()->Physics()->GetOdeSettings();
    EXPECT_EQ(ode.solverType, c.type);
    EXPECT_EQ(ode.iterations, c.iterations);
    const Swing swing = swingPendulum(world);
    EXPECT_NEAR(swing.period, expected, 0.01 * expected);
    if (c.trueVelocity)
      EXPECT_NEAR(swing.velocityPeriod, expected, 0.01 * expected);
    else
      EXPECT_LT(swing.velocityPeriod, 0.5 * expected);
  }
}

TEST(Physics, solverIsChangedWhileTheWorldRuns)
{
  auto world = TestWorld::fromString(pendulumWorld(1.6e-4, "<type>quick</type>"));
  const physics::PhysicsEnginePtr engine = world.world()->Physics();
  physics::OdeSettings ode = engine->GetOdeSettings();
  std::string error;
  ode.solverType = "exact";
  EXPECT_FALSE(engine->SetOdeSettings(ode, error));
  EXPECT_NE(error.find("\"quick\" or \"world\""), std::string::npos) << error;
  EXPECT_EQ(engine->GetOdeSettings().solverType, "quick");

  ode.solverType = "world";
  ASSERT_TRUE(engine->SetOdeSettings(ode, error)) << error;
  EXPECT_EQ(engine->GetOdeSettings().solverType, "world");
  EXPECT_NEAR(swingPendulum(world).velocityPeriod, expectedPeriod(1.6e-4), 0.01 * expectedPeriod(1.6e-4));
}

TEST(Physics, droppedBoxComesToRestOnTheGround)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(
      "<model name='box'>" + boxLink("link", "0 0 1.1 0 0 0", 1.0, 0.2, 0.2, 0.2) + "</model>"));
  auto link = world.model("box")->GetLink("link");
  world.step(3000);
  EXPECT_NEAR(link->WorldPose().Pos().Z() - 0.1, 0.0, 1e-3);
  EXPECT_NEAR(link->WorldLinearVel().Length(), 0.0, 1e-3);
  EXPECT_NEAR(link->WorldPose().Pos().X(), 0.0, 1e-3);
}

// The last line against state no step can integrate, whoever set it: the
// model is frozen where it stood, at rest, with an ERROR that names it, and
// the rest of the world steps on.
TEST(Physics, aModelWhoseStateCannotBeIntegratedFreezesAndTheWorldStepsOn)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct
  {
    const char* what;
    std::function<void(physics::Model&)> spoil;
    const char* reason;
  } rows[] = {
      {"a turning rate that is not a number",
       [nan](physics::Model& m) { m.GetLink("rotor")->SetAngularVel({nan, 0, 0}); },
       "a pose or velocity that is not a finite number"},
      {"a runaway turning rate", [](physics::Model& m) { m.GetLink("rotor")->SetAngularVel({0, 0, 1e6}); },
       "a turning rate of 1000000 rad/s"},
      {"a motor velocity that is not a number",
       [nan](physics::Model& m) {
         m.GetJoint("spin")->SetParam("fmax", 0, 100.0);
         m.GetJoint("spin")->SetParam("vel", 0, nan);
       },
       "a pose or velocity that is not a finite number"},
      {"a motor far beyond any rate",
       [](physics::Model& m) {
         m.GetJoint("spin")->SetParam("fmax", 0, 1e300);
         m.GetJoint("spin")->SetParam("vel", 0, 1e300);
       },
       "a turning rate of"},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.what);
    auto world = TestWorld::fromString(TestWorld::worldWith(
        spinner() + "<model name='falling'>" + boxLink("link", "2 0 5 0 0 0", 1.0, 0.2, 0.2, 0.2) + "</model>"));
    const physics::ModelPtr model = world.model("spinner");
    const physics::LinkPtr rotor = model->GetLink("rotor");
    const physics::LinkPtr falling = world.model("falling")->GetLink("link");
    world.step(10);
    const ignition::math::Pose3d before = rotor->WorldPose();
    const auto standsAsBefore = [&] {
      const ignition::math::Pose3d now = rotor->WorldPose();
      return now.Pos().Distance(before.Pos()) < 1e-9 && now.Rot().Equal(before.Rot(), 1e-9);
    };
    ros_test_support::LogCapture log;
    row.spoil(*model);
    world.step(1);
    EXPECT_TRUE(log.contains(ros::console::levels::Error, "model 'spinner' frozen in step 10: its link 'rotor' reached " +
                                                                  std::string(row.reason)))
        << log.dump();
    EXPECT_TRUE(standsAsBefore()) << rotor->WorldPose();

    // It stays, at rest, whatever it is asked to do; the rest steps on.
    model->GetJoint("spin")->SetParam("fmax", 0, 100.0);
    model->GetJoint("spin")->SetParam("vel", 0, 1.0);
    rotor->SetAngularVel({0, 0, 5});
    const double height = falling->WorldPose().Pos().Z();
    const double time = world.simTime();
    world.step(200);
    EXPECT_TRUE(standsAsBefore()) << rotor->WorldPose();
    EXPECT_EQ(rotor->WorldAngularVel(), ignition::math::Vector3d::Zero);
    EXPECT_EQ(rotor->WorldLinearVel(), ignition::math::Vector3d::Zero);
    EXPECT_LT(falling->WorldPose().Pos().Z(), height - 0.1);
    EXPECT_NEAR(world.simTime(), time + 0.2, 1e-9);
    EXPECT_EQ(log.count(ros::console::levels::Error, "frozen"), 1u) << log.dump();
  }
}

TEST(Physics, hingeMotorHoldsItsTargetVelocity)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(spinner(), false));
  auto joint = world.model("spinner")->GetJoint("spin");
  ASSERT_TRUE(joint->SetParam("fmax", 0, 100.0));
  ASSERT_TRUE(joint->SetParam("vel", 0, 1.5f));
  world.step(1000);
  EXPECT_NEAR(joint->GetVelocity(0), 1.5, 0.01);
  EXPECT_DOUBLE_EQ(joint->GetParam("vel", 0), 1.5);
  EXPECT_FALSE(joint->SetParam("stiffness", 0, 1.0));
}

TEST(Physics, torqueGivesTorqueOverInertia)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(spinner(), false));
  auto joint = world.model("spinner")->GetJoint("spin");
  for (int i = 0; i < 1000; ++i)
  {
    joint->SetForce(0, 0.03);
    world.step();
  }
  EXPECT_DOUBLE_EQ(joint->GetForce(0), 0.03);
  // 0.03 N m / 0.06 kg m^2 for 1 s.
  EXPECT_NEAR(joint->GetVelocity(0), 0.5, 0.05 * 0.5);
}

TEST(Physics, torqueIsClampedByTheEffortLimit)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(spinner(), false));
  auto joint = world.model("spinner")->GetJoint("spin");
  joint->SetEffortLimit(0, 0.006);
  for (int i = 0; i < 1000; ++i)
  {
    joint->SetForce(0, 0.02);
    joint->SetForce(0, 0.01);  // adds up within one step, then clamped
    world.step();
  }
  EXPECT_DOUBLE_EQ(joint->GetForce(0), 0.006);
  EXPECT_NEAR(joint->GetVelocity(0), 0.1, 0.05 * 0.1);
}

TEST(Physics, jointLimitStopsTheJoint)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(
      spinner("revolute", "<lower>-0.5</lower><upper>0.5</upper><effort>10</effort>"), false));
  auto joint = world.model("spinner")->GetJoint("spin");
  EXPECT_DOUBLE_EQ(joint->UpperLimit(0), 0.5);
  EXPECT_DOUBLE_EQ(joint->LowerLimit(0), -0.5);
  EXPECT_DOUBLE_EQ(joint->GetEffortLimit(0), 10.0);
  for (int i = 0; i < 2000; ++i)
  {
    joint->SetForce(0, 1.0);
    world.step();
  }
  EXPECT_NEAR(joint->Position(0), 0.5, 0.02);
  EXPECT_NEAR(joint->GetVelocity(0), 0.0, 0.05);
}

// ODE's motor at a stop, asked to move away from it, pushes with its whole
// force for a step unless the joint's fudge factor (SDF's default: 0) says less.
TEST(Physics, motorAtAStopMovesAwayAtItsOwnVelocity)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(
      spinner("revolute", "<lower>0</lower><upper>1</upper><effort>100</effort>"), false));
  auto joint = world.model("spinner")->GetJoint("spin");
  ASSERT_TRUE(joint->SetParam("fmax", 0, 100.0));
  ASSERT_TRUE(joint->SetParam("vel", 0, 1e-6));
  world.step(2);
  EXPECT_NEAR(joint->GetVelocity(0), 1e-6, 1e-6);
  EXPECT_NEAR(joint->Position(0), 0.0, 1e-6);
}

TEST(Physics, limitsBeyondPiStopTheJointToo)
{
  auto world = TestWorld::fromString(
      TestWorld::worldWith(spinner("revolute", "<lower>-1</lower><upper>4</upper>"), false));
  auto joint = world.model("spinner")->GetJoint("spin");
  for (int i = 0; i < 3000; ++i)
  {
    joint->SetForce(0, 0.5);
    world.step();
  }
  EXPECT_NEAR(joint->Position(0), 4.0, 0.02);
  for (int i = 0; i < 4000; ++i)
  {
    joint->SetForce(0, -0.5);
    world.step();
  }
  EXPECT_NEAR(joint->Position(0), -1.0, 0.02);
}

TEST(Physics, continuousJointCountsPastPiAndKeepsASetVelocity)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(spinner(), false));
  auto joint = world.model("spinner")->GetJoint("spin");
  EXPECT_DOUBLE_EQ(joint->UpperLimit(0), 1e16);
  EXPECT_DOUBLE_EQ(joint->LowerLimit(0), -1e16);
  joint->SetVelocity(0, -2.0);
  world.step(5000);
  EXPECT_NEAR(joint->GetVelocity(0), -2.0, 1e-3);
  EXPECT_NEAR(joint->Position(0), -10.0, 0.01);
}

TEST(Physics, teleportedJointMovesItsDownstreamLinks)
{
  // An arm along x: shoulder at the origin, elbow at x = 1, hand at x = 2.
  auto world = TestWorld::fromString(TestWorld::worldWith(
      "<model name='arm'>" + boxLink("upper", "0.5 0 1 0 0 0", 1, 1, 0.1, 0.1, false) +
          boxLink("fore", "1.5 0 1 0 0 0", 1, 1, 0.1, 0.1, false) +
          boxLink("hand", "2 0 1 0 0 0", 0.1, 0.05, 0.05, 0.05, false) +
          hinge("shoulder", "revolute", "world", "upper", "0 0 1", "-0.5 0 0 0 0 0") +
          hinge("elbow", "revolute", "upper", "fore", "0 0 1", "-0.5 0 0 0 0 0") +
          "<joint name='wrist' type='fixed'><parent>fore</parent><child>hand</child></joint>"
          "</model>",
      false));
  auto model = world.model("arm");
  ASSERT_TRUE(model->GetJoint("shoulder")->SetPosition(0, M_PI / 2));
  EXPECT_NEAR(model->GetJoint("shoulder")->Position(0), M_PI / 2, 1e-9);
  EXPECT_NEAR(model->GetJoint("elbow")->Position(0), 0.0, 1e-9);
  const auto fore = model->GetLink("fore")->WorldPose();
  EXPECT_NEAR(fore.Pos().X(), 0.0, 1e-6);
  EXPECT_NEAR(fore.Pos().Y(), 1.5, 1e-6);
  EXPECT_NEAR(fore.Rot().Yaw(), M_PI / 2, 1e-6);
  EXPECT_NEAR(model->GetLink("hand")->WorldPose().Pos().Y(), 2.0, 1e-6);
  EXPECT_NEAR(model->GetLink("hand")->WorldLinearVel().Length(), 0.0, 1e-9);

  ASSERT_TRUE(model->GetJoint("elbow")->SetPosition(0, -M_PI / 2));
  EXPECT_NEAR(model->GetLink("hand")->WorldPose().Pos().X(), 1.0, 1e-6);
  EXPECT_NEAR(model->GetLink("hand")->WorldPose().Pos().Y(), 1.0, 1e-6);
  EXPECT_NEAR(model->GetLink("upper")->WorldPose().Pos().Y(), 0.5, 1e-6);
  // In the model frame, which turns with the first link.
  EXPECT_NEAR(model->GetLink("hand")->RelativePose().Pos().Distance({1, -1, 1}), 0.0, 1e-6);

  // The joints stay where they were put (no gravity torque about z).
  world.step(100);
  EXPECT_NEAR(model->GetJoint("elbow")->Position(0), -M_PI / 2, 1e-3);
  EXPECT_FALSE(model->GetJoint("wrist")->SetPosition(0, 1.0));
  EXPECT_EQ(model->GetJoint("wrist")->DOF(), 0u);
  EXPECT_EQ(model->GetJoint("elbow")->DOF(), 1u);
}

TEST(Physics, rayCastReportsTheNearestCollisionOrNothing)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(
      "<model name='block'><static>true</static>" +
      boxLink("link", "0 0 0.25 0 0 0", 1, 0.5, 0.5, 0.5) + "</model>"
      "<model name='top'><static>true</static>" +
      boxLink("plate", "0 0 0.6 0 0 0", 1, 0.2, 0.2, 0.02) + "</model>"));
  auto engine = world.world()->Physics();
  engine->InitForThread();
  auto ray = boost::dynamic_pointer_cast<gazebo::physics::RayShape>(
      engine->CreateShape("ray", gazebo::physics::CollisionPtr()));
  ASSERT_TRUE(ray);

  struct Cast
  {
    ignition::math::Vector3d start, end;
    std::string entity;
    double distance;
  };
  const Cast casts[] = {
      {{0.2, 0.2, 1}, {0.2, 0.2, 0.001}, "block::link::collision", 0.5},
      {{0, 0, 1}, {0, 0, 0.001}, "top::plate::collision", 0.39},
      {{3, 3, 1}, {3, 3, 0.001}, "", 0.999},
      {{0.2, 0.2, 1}, {0.2, 0.2, 0.6}, "", 0.4},  // stops short of the block
  };
  for (const Cast& cast : casts)
  {
    ray->SetPoints(cast.start, cast.end);
    double distance = -1;
    std::string entity = "stale";
    ray->GetIntersection(distance, entity);
    EXPECT_EQ(entity, cast.entity) << cast.start;
    EXPECT_NEAR(distance, cast.distance, 1e-6) << cast.start;
  }
  EXPECT_FALSE(engine->CreateShape("box", gazebo::physics::CollisionPtr()));

  // A cast ODE cannot make finds nothing, and the process goes on.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ray->SetPoints({nan, 0, 1}, {0, 0, 0});
  double distance = -1;
  std::string entity = "stale";
  ray->GetIntersection(distance, entity);
  EXPECT_EQ(entity, "");
}

TEST(Physics, aGeometrySnapshotCastsAsARayDoesIntoTheWorldAsItWasTaken)
{
  // Every kind of shape, turned and lying on each other; a tall box the rays start inside.
  auto world = TestWorld::fromString(TestWorld::worldWith(
      "<model name='turned'><static>true</static><pose>0.5 0.5 0.2 0.3 0.2 0.7</pose>"
      "<link name='l'><collision name='c'><geometry><box><size>0.6 0.3 0.2</size></box></geometry></collision>"
      "<collision name='d'><pose>0 0 0.3 0 0 0</pose><geometry><cylinder><radius>0.1</radius><length>0.3</length>"
      "</cylinder></geometry></collision></link></model>"
      "<model name='tall'><static>true</static><pose>-0.6 0.4 1 0 0 0.4</pose>" +
      boxLink("l", "0 0 0 0 0 0", 1, 0.3, 0.3, 2) + "</model>"
      "<model name='log'><pose>-0.4 -0.5 0.3 1.2 0 0.5</pose><link name='l'><inertial><mass>1</mass></inertial>"
      "<collision name='c'><geometry><cylinder><radius>0.1</radius><length>0.5</length></cylinder></geometry>"
      "</collision></link></model>"
      "<model name='ball'><pose>0.6 -0.6 0.8 0 0 0</pose><link name='l'><inertial><mass>1</mass></inertial>"
      "<collision name='c'><geometry><sphere><radius>0.1</radius></sphere></geometry></collision></link></model>"));
  world.step(150);
  auto engine = world.world()->Physics();
  engine->InitForThread();
  auto ray = boost::dynamic_pointer_cast<gazebo::physics::RayShape>(
      engine->CreateShape("ray", gazebo::physics::CollisionPtr()));
  const sim_host::GeometrySnapshot snapshot(world.world(), -1, -1, 1, 1);
  EXPECT_EQ(snapshot.size(), 6u);  // the ground plane too

  int hits = 0;
  for (double x = -1; x <= 1; x += 0.025)
    for (double y = -1; y <= 1; y += 0.025)
      for (double top : {1.0, 0.25})
      {
        ray->SetPoints({x, y, top}, {x, y, 0.001});
        double expectedDistance, distance;
        std::string expected;
        ray->GetIntersection(expectedDistance, expected);
        const sim_host::GeometrySnapshot::Hit* hit = snapshot.castDown(x, y, top, 0.001, distance);
        ASSERT_EQ(hit ? hit->collision : "", expected) << x << " " << y << " " << top;
        if (hit)
        {
          ASSERT_EQ(hit->model, expected.substr(0, expected.find("::")));
        }
        ASSERT_EQ(distance, expectedDistance) << x << " " << y << " " << top;
        hits += hit ? 1 : 0;
      }
  EXPECT_GT(hits, 500);

  // The ball has fallen since; the snapshot still sees it where it was.
  double before;
  ASSERT_TRUE(snapshot.castDown(0.6, -0.6, 1.0, 0.001, before));
  world.step(500);
  double after;
  ray->SetPoints({0.6, -0.6, 1.0}, {0.6, -0.6, 0.001});
  std::string entity;
  ray->GetIntersection(after, entity);
  EXPECT_EQ(entity, "ball::l::c");
  EXPECT_GT(after, before + 0.2);
  double still;
  EXPECT_EQ(snapshot.castDown(0.6, -0.6, 1.0, 0.001, still)->collision, "ball::l::c");
  EXPECT_EQ(still, before);
  // Outside its rectangle it holds nothing.
  EXPECT_EQ(snapshot.castDown(1.5, 0, 1.0, 0.001, still), nullptr);
}

TEST(Physics, bodiesAtRestSleepAsTheirModelsAllowAndWakeWhenTouchedOrMoved)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(
      "<model name='box'><pose>0 0 0.05 0 0 0</pose>" + boxLink("l", "0 0 0 0 0 0", 1, 0.1, 0.1, 0.1) +
      "</model><model name='awake'><allow_auto_disable>false</allow_auto_disable><pose>1 0 0.05 0 0 0</pose>" +
      boxLink("l", "0 0 0 0 0 0", 1, 0.1, 0.1, 0.1) +
      "</model><model name='jointed'><pose>2 0 0.05 0 0 0</pose>" + boxLink("a", "0 0 0 0 0 0", 1, 0.1, 0.1, 0.1) +
      boxLink("b", "0.2 0 0 0 0 0", 1, 0.1, 0.1, 0.1) +
      hinge("j", "revolute", "a", "b", "0 1 0", "-0.1 0 0 0 0 0") + "</model>"));
  auto link = [&](const std::string& model) { return world.model(model)->GetLinks().front(); };
  const auto box = link("box");
  auto settle = [&] { world.step(500); };
  settle();
  EXPECT_FALSE(box->GetEnabled());
  EXPECT_TRUE(link("awake")->GetEnabled());
  EXPECT_TRUE(link("jointed")->GetEnabled());  // models with joints never sleep

  // Turned off, nothing sleeps; turned on again, the box does.
  world.world()->Physics()->SetAutoDisable(false);
  EXPECT_TRUE(box->GetEnabled());
  world.step(2000);
  EXPECT_TRUE(box->GetEnabled());
  world.world()->Physics()->SetAutoDisable(true);
  settle();
  EXPECT_FALSE(box->GetEnabled());

  // Each wake-up from rest, and what the box does then.
  struct Wake
  {
    const char* what;
    std::function<void()> wake;
    std::function<bool()> followed;
  };
  const auto z = [&] { return box->WorldPose().Pos().Z(); };
  const Wake wakes[] = {
      {"lifted", [&] { box->SetWorldPose({0, 0, 1, 0, 0, 0}); }, [&] { return z() < 0.2; }},
      {"pushed", [&] { box->SetLinearVel({0, 1, 0}); }, [&] { return box->WorldPose().Pos().Y() > 0.05; }},
      {"gravity turned", [&] { world.world()->SetGravity({0, 0, 2}); }, [&] { return z() > 0.2; }},
      {"struck", [&] {
         std::string error;
         ASSERT_TRUE(world.world()->InsertModelSdf(
             "<model name='ball'><link name='l'><inertial><mass>5</mass></inertial><collision name='c'>"
             "<geometry><sphere><radius>0.05</radius></sphere></geometry></collision></link></model>",
             "", {0.03, box->WorldPose().Pos().Y(), 0.5, 0, 0, 0}, error)) << error;
       }, [&] { return box->WorldPose().Rot().Euler().Length() > 1e-3 || std::abs(box->WorldPose().Pos().X()) > 5e-4; }},
  };
  for (const Wake& wake : wakes)
  {
    world.world()->SetGravity({0, 0, -9.8});
    settle();
    ASSERT_FALSE(box->GetEnabled()) << wake.what;
    wake.wake();
    world.step(600);
    EXPECT_TRUE(wake.followed()) << wake.what << ": " << box->WorldPose();
  }
}

/// A link of the given mass whose centre of mass lies off its frame, in a frame turned against it.
std::string offsetMassLink(const std::string& name, const std::string& pose, double mass, const std::string& centre)
{
  const std::string m = std::to_string(mass);
  return "<link name='" + name + "'><pose>" + pose + "</pose><inertial><pose>" + centre + "</pose><mass>" + m +
         "</mass><inertia><ixx>0.004</ixx><iyy>0.002</iyy><izz>0.003</izz><ixy>0.0005</ixy><ixz>0</ixz>"
         "<iyz>0.0002</iyz></inertia></inertial><collision name='collision'><geometry><box><size>0.1 0.06 0.04"
         "</size></box></geometry></collision></link>";
}

std::string fixedJoint(const std::string& name, const std::string& parent, const std::string& child)
{
  return "<joint name='" + name + "' type='fixed'><parent>" + parent + "</parent><child>" + child +
         "</child></joint>";
}

/// Two hinges about horizontal axes, each carrying links held on by fixed joints, with masses off their frames;
/// a base held to the world by a fixed joint.
std::string fixedChainModel()
{
  return "<model name='chain'>" + boxLink("base", "0 0 1 0 0 0", 1, 0.1, 0.1, 0.1) +
         offsetMassLink("upper", "0.15 0 1 0 0 0", 0.8, "0.05 0.01 0 0 0 0") +
         offsetMassLink("upper_weight", "0.35 0.02 1 0.3 0.2 0.5", 1.5, "0.03 -0.02 0.01 0.1 0 0.2") +
         offsetMassLink("upper_plate", "0.5 -0.03 1.02 0 0.4 0", 0.3, "0 0 0.02 0 0 0") +
         offsetMassLink("fore", "0.75 0 1 0 0 0", 0.6, "0.08 0 0 0 0 0") +
         offsetMassLink("tip", "0.95 0 0.98 0 0 1.2", 0.4, "0.02 0.03 0 0 0 0") +
         fixedJoint("weld", "world", "base") + hinge("shoulder", "revolute", "base", "upper", "0 1 0", "-0.1 0 0 0 0 0") +
         fixedJoint("weight", "upper", "upper_weight") + fixedJoint("plate", "upper_weight", "upper_plate") +
         hinge("elbow", "revolute", "upper_plate", "fore", "0 1 0", "-0.1 0 0 0 0 0") +
         fixedJoint("tip_joint", "fore", "tip") + "</model>";
}

sim_host::HostOptions joiningFixedLinks(bool join)
{
  sim_host::HostOptions options;
  options.joinFixedLinks = join;
  return options;
}

// Links held together by fixed joints are one rigid body with their masses
// and inertias together: the same motions as with the fixed joints solved,
// under motors that give out and under gravity alone.
TEST(Physics, linksJoinedByFixedJointsMoveAsTheFixedJointsHoldThem)
{
  const std::vector<sim_host::MotorCommand> commands = {
      {0.0, "shoulder", 0.8, 20.0}, {0.0, "elbow", 0.0, 0.0},   {0.5, "elbow", -1.5, 0.6},
      {0.9, "shoulder", 0.0, 0.0},  {1.3, "shoulder", -1.0, 4.0}, {1.6, "elbow", 0.0, 0.0}};
  sim_host::ModelState states[2];
  for (bool join : {false, true})
  {
    // The exact solver, which holds the fixed joints as they are meant to hold.
    auto world = TestWorld::fromString(
        "<?xml version='1.0'?><sdf version='1.7'><world name='default'><gravity>0 0 -9.8</gravity>"
        "<physics name='default' type='ode'><max_step_size>0.001</max_step_size>"
        "<ode><solver><type>world</type></solver></ode></physics>" + fixedChainModel() + "</world></sdf>",
        joiningFixedLinks(join));
    states[join] = sim_host::playMotorCommands(world, "chain", commands, 2.0);
  }
  // The motions are large: a test that holds nothing still.
  EXPECT_GT(std::fabs(states[1].joints.at("elbow")), 0.3);
  const sim_host::StateDifference difference = sim_host::compareStates(states[0], states[1]);
  EXPECT_LT(difference.joint, 1e-3) << difference.worstJoint;
  EXPECT_LT(difference.position, 1e-3) << difference.worstLink;
  EXPECT_LT(difference.rotation, 1e-3) << difference.worstLink;
}

// Each joined link is a view of the body: its own pose and velocity at its
// offset, and moved with it; the fixed joints still answer.
TEST(Physics, joinedLinksAreViewsOfTheirBody)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(fixedChainModel(), false));
  auto model = world.model("chain");
  const auto upper = model->GetLink("upper"), plate = model->GetLink("upper_plate");
  const auto offset = upper->WorldPose().Inverse() * plate->WorldPose();
  EXPECT_NEAR(plate->WorldPose().Pos().Distance({0.5, -0.03, 1.02}), 0.0, 1e-9);
  EXPECT_EQ(plate->GetCollisions().size(), 1u);
  EXPECT_NEAR(plate->GetCollisions().front()->WorldPose().Pos().Distance(plate->WorldPose().Pos()), 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(plate->GetMass(), 0.3);

  // Moved through one link, all move; a velocity set at one link's origin is that point's.
  plate->SetWorldPose({1, 2, 3, 0, 0, M_PI / 2});
  EXPECT_NEAR(plate->WorldPose().Pos().Distance({1, 2, 3}), 0.0, 1e-9);
  EXPECT_NEAR((upper->WorldPose() * offset).Pos().Distance({1, 2, 3}), 0.0, 1e-9);
  upper->SetAngularVel({0, 0, 1});
  plate->SetLinearVel({0.5, 0, 0});
  EXPECT_NEAR(plate->WorldLinearVel().Distance({0.5, 0, 0}), 0.0, 1e-9);
  const auto lever = plate->WorldPose().Pos() - upper->WorldPose().Pos();
  EXPECT_NEAR(upper->WorldLinearVel().Distance(ignition::math::Vector3d(0.5, 0, 0) - ignition::math::Vector3d(0, 0, 1).Cross(lever)), 0.0, 1e-9);

  const auto joint = model->GetJoint("plate");
  EXPECT_EQ(joint->DOF(), 0u);
  EXPECT_EQ(joint->GetParent()->GetName(), "upper_weight");
  EXPECT_EQ(joint->GetChild()->GetName(), "upper_plate");
  EXPECT_NEAR(joint->Anchor(0).Distance(plate->WorldPose().Pos()), 0.0, 1e-9);

  // The base, held to the world, stays where it is.
  const auto base = model->GetLink("base")->WorldPose();
  world.step(200);
  EXPECT_EQ(model->GetLink("base")->WorldPose(), base);
  EXPECT_EQ(model->GetLink("base")->WorldLinearVel(), ignition::math::Vector3d::Zero);
}

// Nothing can move a body welded to the world, nor static geometry: they
// make no contacts, however deep the welded base stands in the ground,
// joined into the world or held by the fixed joint the engine solves.
TEST(Physics, aBodyWeldedToTheWorldMakesNoContactsWithStaticGeometry)
{
  for (bool join : {false, true})
  {
    auto world = TestWorld::fromString(
        TestWorld::worldWith("<model name='post'>" + boxLink("base", "0 0 0 0 0 0", 1, 0.2, 0.2, 0.2) +
                             boxLink("arm", "0 0 0.3 0 0 0", 0.5, 0.05, 0.05, 0.3, false) +
                             fixedJoint("weld", "world", "base") +
                             hinge("pivot", "revolute", "base", "arm", "1 0 0", "0 0 -0.15 0 0 0") + "</model>"),
        joiningFixedLinks(join));
    const auto base = world.model("post")->GetLink("base");
    world.step(300);
    EXPECT_NEAR(base->WorldPose().Pos().Z(), 0.0, 1e-6) << (join ? "joined" : "held by its fixed joint");
  }
}

}  // namespace
