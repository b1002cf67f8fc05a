/*
 * Serves a request to put a model, given as SDF text, into a running Gazebo world. Text size,
 * finite values and rotation are checked first; then the reference frame is resolved to a world
 * pose, the requested pose is composed onto it, and the world inserts the model there. A failure
 * at any of these steps goes through one refusal path, which fills the response and logs the
 * reason.
 */
#include "gazebo_ros_api/ModelSpawner.h"

#include <malloc.h>

#include <cmath>
#include <utility>

#include <gazebo/physics/Link.hh>
#include <gazebo/physics/Model.hh>
#include <ros/console.h>

namespace gazebo_ros_api
{
namespace
{

bool isFinite(const geometry_msgs::Pose& pose)
{
  const geometry_msgs::Point& p = pose.position;
  const geometry_msgs::Quaternion& q = pose.orientation;
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(q.x) &&
         std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// The comparison is exact on purpose: a tiny but nonzero quaternion is not unset and still has to
// pass isRotation.
bool isUnset(const geometry_msgs::Quaternion& q)
{
  return q.x == 0.0 && q.y == 0.0 && q.z == 0.0 && q.w == 0.0;
}

// A quaternion that can be normalised: its norm neither overflows nor vanishes.
bool isRotation(const geometry_msgs::Quaternion& q)
{
  // Finite components are not enough: with 1e308 in each, the squares overflow to infinity and the
  // norm is refused. (0, 0, 0, 2) has norm 2 and passes, to be scaled to length 1 in toPose.
  const double norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return std::isfinite(norm) && norm > 1e-9;
}

// An all-zero orientation (an unset message field) counts as no rotation.
ignition::math::Pose3d toPose(const geometry_msgs::Pose& pose)
{
  const geometry_msgs::Quaternion& q = pose.orientation;
  ignition::math::Quaterniond rotation(q.w, q.x, q.y, q.z);
  if (isUnset(q))
    rotation = ignition::math::Quaterniond::Identity;
  rotation.Normalize();
  return ignition::math::Pose3d(ignition::math::Vector3d(pose.position.x, pose.position.y,
                                                         pose.position.z),
                                rotation);
}

// `child`, given relative to `frame`, in the frame's own parent frame.
ignition::math::Pose3d compose(const ignition::math::Pose3d& frame,
                               const ignition::math::Pose3d& child)
{
  // With a frame at (1, 0, 0) turned 90 degrees about z, a child at (1, 0, 0) lands at (1, 1, 0).
  return ignition::math::Pose3d(frame.Pos() + frame.Rot().RotateVector(child.Pos()),
                                frame.Rot() * child.Rot());
}

// Returns true although the request failed: roscpp sends the response's fields back only when the
// callback returns true, so false would lose the reason.
bool refuse(gazebo_msgs::SpawnModel::Response& response, const std::string& reason)
{
  response.success = false;
  response.status_message = "SpawnModel: " + reason;
  ROS_WARN("%s", response.status_message.c_str());
  return true;
}

}  // namespace

ModelSpawner::ModelSpawner(gazebo::physics::WorldPtr world, std::size_t maxTextBytes)
  : world_(std::move(world)), maxTextBytes_(maxTextBytes)
{
}

bool ModelSpawner::spawn(gazebo_msgs::SpawnModel::Request& request,
                         gazebo_msgs::SpawnModel::Response& response)
{
  if (request.model_xml.size() > maxTextBytes_)
    return refuse(response, "model_xml has " + std::to_string(request.model_xml.size()) +
                                " bytes, more than the limit of " + std::to_string(maxTextBytes_));
  if (!isFinite(request.initial_pose))
    return refuse(response, "initial_pose holds a value that is not finite");
  // An all-zero orientation has norm 0 and would fail isRotation, so it is let through first;
  // toPose turns it into the identity.
  if (!isUnset(request.initial_pose.orientation) && !isRotation(request.initial_pose.orientation))
    return refuse(response, "initial_pose.orientation cannot be normalised to a rotation");

  ignition::math::Pose3d reference;
  std::string error;
  if (!referencePose(request.reference_frame, reference, error))
    return refuse(response, error);

  const ignition::math::Pose3d pose = compose(reference, toPose(request.initial_pose));
  const bool inserted = world_->InsertModelSdf(request.model_xml, request.model_name, pose, error);
  // SDFormat's trees of the text are freed by now, but their pages (up to about 1 MB a part) stay with the
  // allocator unless handed back.
  malloc_trim(0);
  // Tested after the trim, so that a refused text gives its pages back too.
  if (!inserted)
    return refuse(response, "could not spawn model '" + request.model_name + "': " + error);

  response.success = true;
  response.status_message = "SpawnModel: Successfully spawned model '" + request.model_name + "'";
  ROS_INFO("%s at %.3f %.3f %.3f", response.status_message.c_str(), pose.Pos().X(), pose.Pos().Y(), pose.Pos().Z());
  return true;
}

bool ModelSpawner::referencePose(const std::string& frame, ignition::math::Pose3d& pose,
                                 std::string& error) const
{
  // Comes before the lookups, so an entity named "world" cannot be reached as a reference frame.
  if (frame.empty() || frame == "world")
  {
    pose = ignition::math::Pose3d::Zero;
    return true;
  }
  if (const gazebo::physics::EntityPtr entity = world_->EntityByName(frame))
  {
    pose = entity->WorldPose();
    return true;
  }
  gazebo::physics::LinkPtr found;
  // The search goes on after a first match, because a bare link name counts only if a single model
  // has it. If two models both have a link "base", the frame "base" is an error.
  for (const gazebo::physics::ModelPtr& model : world_->Models())
  {
    const gazebo::physics::LinkPtr link = model->GetLink(frame);
    if (!link)
      continue;
    if (found)
    {
      error = "reference frame '" + frame + "' names links of several models; give it as model::link";
      return false;
    }
    found = link;
  }
  if (!found)
  {
    error = "reference frame '" + frame + "' is neither 'world' nor a model or link of the world";
    return false;
  }
  pose = found->WorldPose();
  return true;
}

}  // namespace gazebo_ros_api
