// Physics a user can trust: gravity, contacts, motors, torques, limits, teleports, rays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <gazebo/physics/physics.hh>
#include <sim_host/test_world.h>

namespace
{

using sim_host::TestWorld;

/// A link with a box collision and the inertia of a uniform box.
std::string boxLink(const std::string& name, const std::string& pose, double mass, double x,
                    double y, double z, bool withCollision = true)
{
  // The solid box formula, mass / 12 times the sum of the two squared sides across the axis.
  const double ixx = mass * (y * y + z * z) / 12, iyy = mass * (x * x + z * z) / 12,
               izz = mass * (x * x + y * y) / 12;
  const std::string size = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z);
  // std::to_string keeps six decimals: a 1 kg cube of 0.01 m has 0.0000167 and is written as
  // 0.000017, while one of 0.001 m would come out as zero inertia. Links made with withCollision
  // false have no shape, so contacts cannot disturb a joint test.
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
  // An empty limit leaves the element out altogether, so the parser's defaults apply instead of a
  // range of zero.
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

TEST(Physics, freePendulumSwingsWithTheSmallAnglePeriod)
{
  // The pivot sits 1 m above the bob's centre, matching the hinge pose below. The bob's own
  // inertia, about 0.000017, is negligible beside m * l^2 = 1, so the point-mass formula applies.
  const double length = 1.0;
  auto world = TestWorld::fromString(TestWorld::worldWith(
      "<model name='pendulum'>" + boxLink("bob", "0 0 1 0 0 0", 1.0, 0.01, 0.01, 0.01, false) +
          hinge("pivot", "continuous", "world", "bob", "0 1 0", "0 0 1 0 0 0") + "</model>",
      false));
  auto joint = world.model("pendulum")->GetJoint("pivot");
  // Small enough for the formula: at 0.1 rad the true period is longer by about 0.06 %, far inside
  // the 2 % tolerance.
  ASSERT_TRUE(joint->SetPosition(0, 0.1));

  // Time between the first and the last upward zero crossing.
  double previous = joint->Position(0), first = -1, last = -1;
  int crossings = 0;
  for (int i = 0; i < 10000; ++i)
  {
    world.step();
    const double q = joint->Position(0);
    // Counting upward crossings only makes neighbouring ones a full period apart; counting both
    // directions would give half periods.
    if (previous < 0 && q >= 0)
    {
      // Interpolates within the 1 ms step: from -0.0002 to 0.0001 the crossing lies a third of a
      // step, 0.00033 s, before the current time.
      const double t = world.simTime() - 0.001 * q / (q - previous);
      if (first < 0)
        first = t;
      last = t;
      ++crossings;
    }
    previous = q;
  }
  // Also guards the division below, which needs at least two crossings. With a period near 2 s,
  // the 10 s run gives about five.
  ASSERT_GE(crossings, 3);
  // n crossings enclose n - 1 periods, so five of them span four.
  const double period = (last - first) / (crossings - 1);
  const double expected = 2 * M_PI * std::sqrt(length / 9.8);
  EXPECT_NEAR(period, expected, 0.02 * expected);
}

TEST(Physics, droppedBoxComesToRestOnTheGround)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(
      "<model name='box'>" + boxLink("link", "0 0 1.1 0 0 0", 1.0, 0.2, 0.2, 0.2) + "</model>"));
  auto link = world.model("box")->GetLink("link");
  // The lower face starts 1 m up and lands after about 0.45 s, which leaves some 2.5 s for the box
  // to settle.
  world.step(3000);
  // The pose is that of the centre, so half the height, 0.1, is taken off to get the lower face.
  EXPECT_NEAR(link->WorldPose().Pos().Z() - 0.1, 0.0, 1e-3);
  EXPECT_NEAR(link->WorldLinearVel().Length(), 0.0, 1e-3);
  EXPECT_NEAR(link->WorldPose().Pos().X(), 0.0, 1e-3);
}

TEST(Physics, hingeMotorHoldsItsTargetVelocity)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(spinner(), false));
  auto joint = world.model("spinner")->GetJoint("spin");
  // fmax is the torque the motor may use. Reaching 1.5 rad/s within one 1 ms step takes 0.06 * 1.5
  // / 0.001 = 90 N m, so 100 is ample.
  ASSERT_TRUE(joint->SetParam("fmax", 0, 100.0));
  // Passed as a float where the other calls pass a double. 1.5 is exact in both types, so the
  // strict comparison below is fair.
  ASSERT_TRUE(joint->SetParam("vel", 0, 1.5f));
  world.step(1000);
  EXPECT_NEAR(joint->GetVelocity(0), 1.5, 0.01);
  EXPECT_DOUBLE_EQ(joint->GetParam("vel", 0), 1.5);
  // A parameter the joint does not know is refused with false rather than silently accepted.
  EXPECT_FALSE(joint->SetParam("stiffness", 0, 1.0));
}

TEST(Physics, torqueGivesTorqueOverInertia)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(spinner(), false));
  auto joint = world.model("spinner")->GetJoint("spin");
  for (int i = 0; i < 1000; ++i)
  {
    // Set again before each step, because an applied force lasts for one step only.
    joint->SetForce(0, 0.03);
    world.step();
  }
  // The last force can still be read after the step that used it.
  EXPECT_DOUBLE_EQ(joint->GetForce(0), 0.03);
  // 0.03 N m / 0.06 kg m^2 for 1 s.
  EXPECT_NEAR(joint->GetVelocity(0), 0.5, 0.05 * 0.5);
}

TEST(Physics, torqueIsClampedByTheEffortLimit)
{
  auto world = TestWorld::fromString(TestWorld::worldWith(spinner(), false));
  auto joint = world.model("spinner")->GetJoint("spin");
  // Without the clamp the sum of 0.03 would reach 0.5 rad/s in 1 s; limited to 0.006 it gives
  // 0.006 / 0.06 = 0.1.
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
  // 1 N m on 0.06 kg m^2 reaches the stop in about a quarter of a second. The rest of the 2 s
  // keeps pushing, so the test shows that the stop holds, not just that it is met.
  for (int i = 0; i < 2000; ++i)
  {
    joint->SetForce(0, 1.0);
    world.step();
  }
  // The tolerance leaves room for the stop to give a little under the steady torque.
  EXPECT_NEAR(joint->Position(0), 0.5, 0.02);
  EXPECT_NEAR(joint->GetVelocity(0), 0.0, 0.05);
}

// The upper limit of 4 lies beyond the pi at which ODE's hinge angle wraps, so this exercises the
// stops that move with the joint.
TEST(Physics, limitsBeyondPiStopTheJointToo)
{
  auto world = TestWorld::fromString(
      TestWorld::worldWith(spinner("revolute", "<lower>-1</lower><upper>4</upper>"), false));
  auto joint = world.model("spinner")->GetJoint("spin");
  // At 0.5 / 0.06 = 8.3 rad/s^2 the 4 rad take about 1 s of the 3 s.
  for (int i = 0; i < 3000; ++i)
  {
    joint->SetForce(0, 0.5);
    world.step();
  }
  EXPECT_NEAR(joint->Position(0), 4.0, 0.02);
  // The way back covers 5 rad in about 1.1 s and checks that the low stop is in place again after
  // the angle was re-zeroed on the way up.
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
  // 1e16 is the value reported for a joint without limits.
  EXPECT_DOUBLE_EQ(joint->UpperLimit(0), 1e16);
  EXPECT_DOUBLE_EQ(joint->LowerLimit(0), -1e16);
  joint->SetVelocity(0, -2.0);
  // 5 s at -2 rad/s is -10 rad, more than one and a half turns, so the wrapped angle has to be
  // unrolled twice. The velocity is set once and nothing acts against it.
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
  // Both links of the elbow were carried along as one rigid piece, so its angle must not change.
  EXPECT_NEAR(model->GetJoint("elbow")->Position(0), 0.0, 1e-9);
  // A quarter turn about the origin takes the forearm's centre from (1.5, 0) to (0, 1.5) and the
  // hand from (2, 0) to (0, 2).
  const auto fore = model->GetLink("fore")->WorldPose();
  EXPECT_NEAR(fore.Pos().X(), 0.0, 1e-6);
  EXPECT_NEAR(fore.Pos().Y(), 1.5, 1e-6);
  EXPECT_NEAR(fore.Rot().Yaw(), M_PI / 2, 1e-6);
  EXPECT_NEAR(model->GetLink("hand")->WorldPose().Pos().Y(), 2.0, 1e-6);
  // A teleport moves links without giving them speed.
  EXPECT_NEAR(model->GetLink("hand")->WorldLinearVel().Length(), 0.0, 1e-9);

  // The elbow is now at (0, 1). Turning back by a quarter points the forearm along world x again,
  // which puts the hand at (1, 1), while the upper arm, upstream of the joint, stays put.
  ASSERT_TRUE(model->GetJoint("elbow")->SetPosition(0, -M_PI / 2));
  EXPECT_NEAR(model->GetLink("hand")->WorldPose().Pos().X(), 1.0, 1e-6);
  EXPECT_NEAR(model->GetLink("hand")->WorldPose().Pos().Y(), 1.0, 1e-6);
  EXPECT_NEAR(model->GetLink("upper")->WorldPose().Pos().Y(), 0.5, 1e-6);
  // In the model frame, which turns with the first link.
  EXPECT_NEAR(model->GetLink("hand")->RelativePose().Pos().Distance({1, -1, 1}), 0.0, 1e-6);

  // The joints stay where they were put (no gravity torque about z).
  world.step(100);
  EXPECT_NEAR(model->GetJoint("elbow")->Position(0), -M_PI / 2, 1e-3);
  // A fixed joint has no axis to set, so the call reports failure.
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
  // ODE needs its per-thread data on the thread that casts the rays.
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
  // The block's top is at 0.25 + 0.25 = 0.5 and the plate's at 0.6 + 0.01 = 0.61, so rays from z =
  // 1 travel 0.5 and 0.39. A miss yields an empty name and the ray's full length, such as 0.999.
  const Cast casts[] = {
      {{0.2, 0.2, 1}, {0.2, 0.2, 0.001}, "block::link::collision", 0.5},
      {{0, 0, 1}, {0, 0, 0.001}, "top::plate::collision", 0.39},
      {{3, 3, 1}, {3, 3, 0.001}, "", 0.999},
      {{0.2, 0.2, 1}, {0.2, 0.2, 0.6}, "", 0.4},  // stops short of the block
  };
  for (const Cast& cast : casts)
  {
    ray->SetPoints(cast.start, cast.end);
    // Starting values that no cast expects, so a miss that left its outputs untouched would fail.
    double distance = -1;
    std::string entity = "stale";
    ray->GetIntersection(distance, entity);
    EXPECT_EQ(entity, cast.entity) << cast.start;
    EXPECT_NEAR(distance, cast.distance, 1e-6) << cast.start;
  }
  // A shape type that the engine does not offer gives a null pointer.
  EXPECT_FALSE(engine->CreateShape("box", gazebo::physics::CollisionPtr()));
}

}  // namespace
