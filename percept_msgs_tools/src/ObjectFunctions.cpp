/*
 * Picks one pose for an object by trying the origin rule on its primitive poses first, and on its
 * mesh poses only if that gives nothing.
 */
#include "percept_msgs_tools/ObjectFunctions.h"

#include <vector>

namespace percept_msgs_tools
{
namespace
{

bool originOf(const std::vector<geometry_msgs::Pose>& poses, int rule, const geometry_msgs::Pose& customOrigin,
              geometry_msgs::Pose& origin)
{
  if (poses.empty())
    return false;
  // Rules from 0 up are list indices: with two poses, 1 picks the second and 2 picks none. The
  // named rules are negative.
  if (rule >= 0)
  {
    if (static_cast<size_t>(rule) >= poses.size())
      return false;
    origin = poses[rule];
    return true;
  }
  switch (rule)
  {
    case percept_msgs::Object::ORIGIN_AVERAGE:
    {
      // Quaternions average poorly, so the orientation comes from `origin`.
      origin = geometry_msgs::Pose();
      for (const geometry_msgs::Pose& pose : poses)
      {
        origin.position.x += pose.position.x;
        origin.position.y += pose.position.y;
        origin.position.z += pose.position.z;
      }
      // Positions (1, 2, 3) and (3, 4, 5) give (2, 3, 4). The list cannot be empty here, so the
      // divisor is at least 1.
      origin.position.x /= poses.size();
      origin.position.y /= poses.size();
      origin.position.z /= poses.size();
      origin.orientation = customOrigin.orientation;
      return true;
    }
    case percept_msgs::Object::ORIGIN_CUSTOM:
      origin = customOrigin;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ObjectFunctions::getObjectPose(const percept_msgs::Object& object, geometry_msgs::PoseStamped& pose)
{
  // A local result keeps the caller's pose, header included, unchanged when both lists fail.
  geometry_msgs::Pose origin;
  if (!originOf(object.primitive_poses, object.primitive_origin, object.origin, origin) &&
      !originOf(object.mesh_poses, object.mesh_origin, object.origin, origin))
    return false;
  pose.header = object.header;
  pose.pose = origin;
  return true;
}

}  // namespace percept_msgs_tools
