/*
 * Checks the choice of an object's pose with two tables of objects, one for rules that yield a
 * pose and one for rules that yield none. A helper builds each object from its pose lists and
 * rules and gives it a fixed header and origin, so the rows differ just in what the choice depends
 * on.
 */
#include <gtest/gtest.h>

#include "percept_msgs_tools/ObjectFunctions.h"

using percept_msgs::Object;
using percept_msgs_tools::ObjectFunctions;

namespace
{

geometry_msgs::Pose poseAt(double x, double y, double z, double qz = 0, double qw = 1)
{
  geometry_msgs::Pose pose;
  pose.position.x = x;
  pose.position.y = y;
  pose.position.z = z;
  pose.orientation.z = qz;
  pose.orientation.w = qw;
  return pose;
}

Object objectWith(std::vector<geometry_msgs::Pose> primitivePoses, int primitiveOrigin,
                  std::vector<geometry_msgs::Pose> meshPoses = {}, int meshOrigin = Object::ORIGIN_UNDEFINED)
{
  Object object;
  object.header.frame_id = "world";
  object.header.stamp = ros::Time(12, 0);
  object.primitive_poses = primitivePoses;
  object.primitive_origin = primitiveOrigin;
  object.mesh_poses = meshPoses;
  object.mesh_origin = meshOrigin;
  // No listed pose has this position or orientation, so a result holding either shows that
  // `origin` was used.
  object.origin = poseAt(7, 8, 9, 0.6, 0.8);
  return object;
}

}  // namespace

TEST(GetObjectPose, OriginRules)
{
  // The mean position is (2, 3, 4), which is neither pose. The orientations of both differ from
  // that of `origin`, so the average rows show which one was taken.
  const std::vector<geometry_msgs::Pose> two = { poseAt(1, 2, 3), poseAt(3, 4, 5, 1, 0) };
  const struct
  {
    const char* rule;
    Object object;
    geometry_msgs::Pose expected;
  } cases[] = {
    { "index", objectWith(two, 1), poseAt(3, 4, 5, 1, 0) },
    { "average, orientation of origin", objectWith(two, Object::ORIGIN_AVERAGE), poseAt(2, 3, 4, 0.6, 0.8) },
    { "custom", objectWith(two, Object::ORIGIN_CUSTOM), poseAt(7, 8, 9, 0.6, 0.8) },
    { "primitives undefined, meshes by index", objectWith(two, Object::ORIGIN_UNDEFINED, two, 0), poseAt(1, 2, 3) },
    { "primitive index out of range, mesh average", objectWith(two, 2, two, Object::ORIGIN_AVERAGE),
      poseAt(2, 3, 4, 0.6, 0.8) },
    { "meshes only, custom", objectWith({}, 0, two, Object::ORIGIN_CUSTOM), poseAt(7, 8, 9, 0.6, 0.8) },
  };
  for (const auto& c : cases)
  {
    geometry_msgs::PoseStamped pose;
    ASSERT_TRUE(ObjectFunctions::getObjectPose(c.object, pose)) << c.rule;
    EXPECT_EQ("world", pose.header.frame_id) << c.rule;
    EXPECT_EQ(c.expected, pose.pose) << c.rule;
  }
}

TEST(GetObjectPose, FalseWithoutAPoseTheRuleNames)
{
  const std::vector<geometry_msgs::Pose> one = { poseAt(1, 2, 3) };
  // A list with one pose has just index 0, so rule 1 is already out of range. A custom origin
  // counts only if its list has a pose.
  const struct
  {
    const char* rule;
    Object object;
  } cases[] = {
    { "default object", Object() },
    { "custom origin but no poses", objectWith({}, Object::ORIGIN_CUSTOM, {}, Object::ORIGIN_CUSTOM) },
    { "both undefined", objectWith(one, Object::ORIGIN_UNDEFINED, one, Object::ORIGIN_UNDEFINED) },
    { "index out of range", objectWith(one, 1) },
    { "unknown rule", objectWith(one, -7) },
  };
  for (const auto& c : cases)
  {
    geometry_msgs::PoseStamped pose;
    // A marker in the header shows that a false result left the caller's header alone.
    pose.header.frame_id = "untouched";
    EXPECT_FALSE(ObjectFunctions::getObjectPose(c.object, pose)) << c.rule;
    EXPECT_EQ("untouched", pose.header.frame_id) << c.rule;
  }
}
