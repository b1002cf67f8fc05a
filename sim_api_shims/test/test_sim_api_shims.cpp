// The version helpers give what the simulator and math calls they wrap give.
#include <gtest/gtest.h>

#include <sim_host_testing/test_world.h>

#include "sim_api_shims/SimApiShims.h"
#include "sim_api_shims/SimApiShimsInline.h"

namespace
{

using ignition::math::Matrix4d;
using ignition::math::Pose3d;
using ignition::math::Quaterniond;
using ignition::math::Vector3d;

TEST(MathShims, BoundingBoxDimensions)
{
  // With the minimum corner at the origin, the expected lengths 1 - 0, 2 - 0 and 3 - 0 equal the
  // maximum corner.
  const ignition::math::AxisAlignedBox box(Vector3d(0, 0, 0), Vector3d(1, 2, 3));
  EXPECT_EQ(gazebo::GetBoundingBoxDimensions(box), Vector3d(1, 2, 3));
}

TEST(MathShims, TranslationMatrixRoundTrip)
{
  const Vector3d v(0.5, -1.0, 2.0);
  const Matrix4d m = gazebo::GetMatrix(v);
  // Built by hand from a copy of the identity, so GetMatrix is checked without relying on GetPos.
  // The translation sits in column 3, rows 0 to 2.
  Matrix4d expected = Matrix4d::Identity;
  expected(0, 3) = 0.5;
  expected(1, 3) = -1.0;
  expected(2, 3) = 2.0;
  EXPECT_EQ(m, expected);
  EXPECT_EQ(gazebo::GetPos(m), v);
  EXPECT_EQ(gazebo::GetRot(m), Quaterniond::Identity);
  EXPECT_EQ(gazebo::GetIdentity(), Matrix4d::Identity);

  const Pose3d pose(1, 2, 3, 0.1, 0.2, 0.3);
  EXPECT_EQ(gazebo::GetPos(gazebo::GetMatrix(pose)), pose.Pos());
  // The rotation goes from quaternion to matrix and back, which rounds, hence a tolerance. A
  // quaternion and its negation are the same rotation; these small angles keep w positive, so
  // comparing by component works.
  EXPECT_TRUE(gazebo::GetRot(gazebo::GetMatrix(pose)).Equal(pose.Rot(), 1e-12));
  EXPECT_EQ(gazebo::GetPos(pose), pose.Pos());
  EXPECT_EQ(gazebo::GetRot(pose), pose.Rot());
}

TEST(MathShims, ComponentSettersTouchOneComponent)
{
  Vector3d v = gazebo::GetVector(1, 2, 3);
  gazebo::SetX(v, 5);
  // Comparing the whole vector shows that y and z kept their values. The getters below read three
  // different numbers, so a mixed-up component would show.
  EXPECT_EQ(v, Vector3d(5, 2, 3));
  gazebo::SetY(v, 6);
  gazebo::SetZ(v, 7);
  EXPECT_EQ(gazebo::GetX(v), 5);
  EXPECT_EQ(gazebo::GetY(v), 6);
  EXPECT_EQ(gazebo::GetZ(v), 7);
  EXPECT_DOUBLE_EQ(gazebo::GetLength(Vector3d(3, 4, 0)), 5.0);

  Quaterniond q(1, 2, 3, 4);  // w, x, y, z
  gazebo::SetX(q, 5);
  // The constructor takes w first, so x is the second argument. The result is not of unit length:
  // the setter must store the raw value and not normalise, or the other components would change
  // too.
  EXPECT_EQ(q, Quaterniond(1, 5, 3, 4));
  gazebo::SetY(q, 6);
  gazebo::SetZ(q, 7);
  gazebo::SetW(q, 8);
  EXPECT_EQ(gazebo::GetX(q), 5);
  EXPECT_EQ(gazebo::GetY(q), 6);
  EXPECT_EQ(gazebo::GetZ(q), 7);
  EXPECT_EQ(gazebo::GetW(q), 8);
}

// A hinge with limits on a fixed post (the joint sits at the arm link's
// origin), and a crate on the ground.
const char* const kModels = R"(
  <model name="post">
    <pose>0 0 1 0 0 0</pose>
    <link name="base">
      <collision name="collision"><geometry><box><size>0.1 0.1 0.1</size></box></geometry></collision>
    </link>
    <link name="arm">
      <pose>0.05 0 0 0 0 0</pose>
      <inertial>
        <pose>0.15 0 0 0 0 0</pose>
        <mass>1</mass>
        <inertia><ixx>0.001</ixx><iyy>0.001</iyy><izz>0.001</izz></inertia>
      </inertial>
      <collision name="collision">
        <pose>0.15 0 0 0 0 0</pose>
        <geometry><box><size>0.3 0.05 0.05</size></box></geometry>
      </collision>
    </link>
    <joint name="fix" type="fixed"><parent>world</parent><child>base</child></joint>
    <joint name="hinge" type="revolute">
      <parent>base</parent><child>arm</child>
      <axis><xyz>0 1 0</xyz><limit><lower>-0.5</lower><upper>1.25</upper></limit></axis>
    </joint>
  </model>
  <model name="crate">
    <pose>1 2 0.5 0 0 0</pose>
    <link name="link">
      <inertial><mass>1</mass></inertial>
      <collision name="collision">
        <pose>0.1 0 0 0 0 0</pose>
        <geometry><box><size>0.2 0.4 0.6</size></box></geometry>
      </collision>
    </link>
  </model>)";

// GoogleTest builds a new fixture, and so a new world, for each test: steps taken in one test
// don't move the models another one sees.
class WorldShims : public ::testing::Test
{
protected:
  WorldShims() : world_(sim_host::TestWorld::fromString(sim_host::TestWorld::worldWith(kModels))) {}

  sim_host::TestWorld world_;
};

TEST_F(WorldShims, ModelsAndEntitiesByName)
{
  const gazebo::physics::WorldPtr world = world_.world();
  EXPECT_FALSE(gazebo::GetModelByName(world, "no_such_model"));
  // Shared pointers compare by address, so this asks for the very same model object, not one that
  // looks alike.
  EXPECT_EQ(gazebo::GetModelByName(world, "crate"), world->ModelByName("crate"));
  // Compared with the world's own count, so that models added by worldWith beside the two above
  // don't matter.
  EXPECT_EQ(gazebo::GetModels(world).size(), world->ModelCount());
  EXPECT_TRUE(gazebo::GetEntityByName(world, "crate::link"));
  EXPECT_EQ(gazebo::GetPhysics(world), world->Physics());
}

TEST_F(WorldShims, JointAxisAndTime)
{
  const gazebo::physics::ModelPtr post = world_.model("post");
  const gazebo::physics::JointPtr hinge = post->GetJoint("hinge");
  EXPECT_EQ(gazebo::GetDOF(hinge), 1u);
  // A fixed joint has no axis to move about, so axis index 0 is used below only with the hinge.
  EXPECT_EQ(gazebo::GetDOF(post->GetJoint("fix")), 0u);
  EXPECT_DOUBLE_EQ(gazebo::GetUpperLimit(hinge, 0), 1.25);
  EXPECT_DOUBLE_EQ(gazebo::GetLowerLimit(hinge, 0), -0.5);

  world_.step(200);
  EXPECT_GT(gazebo::GetPosition(hinge, 0), 0.1);  // the arm falls about +y
  // Both reads happen with no step between them, so they see the same state and can be compared
  // exactly.
  EXPECT_EQ(gazebo::GetPosition(hinge, 0), hinge->Position(0));
  EXPECT_EQ(gazebo::GetSimTime(world_.world()), world_.world()->SimTime());
  EXPECT_NEAR(gazebo::GetSimTime(world_.world()).Double(), 0.2, 1e-9);
}

TEST_F(WorldShims, LinkAndCollisionGeometry)
{
  const gazebo::physics::LinkPtr link = world_.model("crate")->GetLink("link");
  EXPECT_EQ(gazebo::GetWorldPose(link), link->WorldPose());
  // The link has no pose of its own, so it starts at the model's. This must be checked before
  // stepping, since the crate then falls.
  EXPECT_EQ(gazebo::GetWorldPose(link).Pos(), Vector3d(1, 2, 0.5));
  // The crate's underside starts at 0.5 - 0.3 = 0.2 m. At 1 ms a step and standard gravity, 50
  // steps give about -0.49 m/s after a drop of roughly 0.012 m, so it is still falling when its
  // velocity is read.
  world_.step(50);
  EXPECT_LT(gazebo::GetWorldVelocity(link).Z(), -0.1);
  EXPECT_EQ(gazebo::GetWorldVelocity(link), link->WorldLinearVel());

  const gazebo::physics::CollisionPtr collision = link->GetCollisions().at(0);
  EXPECT_EQ(gazebo::GetRelativePose(*collision), Pose3d(0.1, 0, 0, 0, 0, 0));
  const ignition::math::AxisAlignedBox box = gazebo::GetBoundingBox(*collision);
  EXPECT_EQ(box, collision->BoundingBox());
  // The world box has the shape's own size only while the crate is unrotated. It falls without
  // turning, and the collision's 0.1 offset shifts the box without resizing it.
  EXPECT_TRUE(gazebo::GetBoundingBoxDimensions(box).Equal(Vector3d(0.2, 0.4, 0.6), 1e-9));
  // GetShape returns the base shape type, which has no Size() for GetSize3 to call. The cast gives
  // an empty pointer for another kind of shape, and the ASSERT then ends the test before the
  // dereference.
  const auto shape = boost::dynamic_pointer_cast<gazebo::physics::BoxShape>(collision->GetShape());
  ASSERT_TRUE(shape);
  EXPECT_EQ(gazebo::GetSize3(*shape), Vector3d(0.2, 0.4, 0.6));
}

}  // namespace
