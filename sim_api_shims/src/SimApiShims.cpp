/*
 * Reads and changes simulator and math objects through free functions that keep no state, so calls
 * need no set order. Overloads share a name across types, and the argument type alone picks the
 * vector, quaternion, pose or matrix form. Poses and velocities are values of the moment: one read
 * before a physics step does not follow the link afterwards. The component setters write into the
 * caller's object.
 */
#include "sim_api_shims/SimApiShims.h"

namespace gazebo
{

ignition::math::Pose3d GetWorldPose(const physics::LinkPtr& link)
{
  return link->WorldPose();
}

ignition::math::Vector3d GetWorldVelocity(const physics::LinkPtr& link)
{
  return link->WorldLinearVel();
}

ignition::math::Matrix4d GetIdentity()
{
  return ignition::math::Matrix4d::Identity;
}

ignition::math::Matrix4d GetMatrix(const ignition::math::Pose3d& pose)
{
  return ignition::math::Matrix4d(pose);
}

ignition::math::Matrix4d GetMatrix(const ignition::math::Vector3d& v)
{
  // SetTranslation changes a local copy, never the shared Identity constant. It leaves the
  // rotation part alone, so (0.5, -1, 2) lands in the fourth column beside an identity rotation.
  ignition::math::Matrix4d m = GetIdentity();
  m.SetTranslation(v);
  return m;
}

double GetLength(const ignition::math::Vector3d& v)
{
  return v.Length();
}

void SetX(ignition::math::Vector3d& v, double value)
{
  v.X(value);
}

void SetY(ignition::math::Vector3d& v, double value)
{
  v.Y(value);
}

void SetZ(ignition::math::Vector3d& v, double value)
{
  v.Z(value);
}

double GetX(const ignition::math::Vector3d& v)
{
  return v.X();
}

double GetY(const ignition::math::Vector3d& v)
{
  return v.Y();
}

double GetZ(const ignition::math::Vector3d& v)
{
  return v.Z();
}

// None of the quaternion setters normalises, so after a single write the value is in general no
// longer a unit rotation.
void SetX(ignition::math::Quaterniond& q, double value)
{
  q.X(value);
}

void SetY(ignition::math::Quaterniond& q, double value)
{
  q.Y(value);
}

void SetZ(ignition::math::Quaterniond& q, double value)
{
  q.Z(value);
}

void SetW(ignition::math::Quaterniond& q, double value)
{
  q.W(value);
}

double GetX(const ignition::math::Quaterniond& q)
{
  return q.X();
}

double GetY(const ignition::math::Quaterniond& q)
{
  return q.Y();
}

double GetZ(const ignition::math::Quaterniond& q)
{
  return q.Z();
}

double GetW(const ignition::math::Quaterniond& q)
{
  return q.W();
}

ignition::math::Vector3d GetVector(double x, double y, double z)
{
  return ignition::math::Vector3d(x, y, z);
}

ignition::math::Vector3d GetPos(const ignition::math::Pose3d& pose)
{
  return pose.Pos();
}

ignition::math::Quaterniond GetRot(const ignition::math::Pose3d& pose)
{
  return pose.Rot();
}

ignition::math::Vector3d GetPos(const ignition::math::Matrix4d& m)
{
  return m.Translation();
}

ignition::math::Quaterniond GetRot(const ignition::math::Matrix4d& m)
{
  return m.Rotation();
}

physics::PhysicsEnginePtr GetPhysics(const physics::WorldPtr& world)
{
  return world->Physics();
}

physics::EntityPtr GetEntityByName(const physics::WorldPtr& world, const std::string& name)
{
  return world->EntityByName(name);
}

physics::ModelPtr GetModelByName(const physics::WorldPtr& world, const std::string& name)
{
  return world->ModelByName(name);
}

// The list is a copy, but its entries point to the live models.
physics::Model_V GetModels(const physics::WorldPtr& world)
{
  return world->Models();
}

ignition::math::Vector3d GetBoundingBoxDimensions(const ignition::math::AxisAlignedBox& box)
{
  return ignition::math::Vector3d(box.XLength(), box.YLength(), box.ZLength());
}

}  // namespace gazebo
