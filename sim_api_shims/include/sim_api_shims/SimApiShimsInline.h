#ifndef SIM_API_SHIMS_SIM_API_SHIMS_INLINE_H
#define SIM_API_SHIMS_SIM_API_SHIMS_INLINE_H

// Simulator calls whose form differs between simulator releases, compiled
// into each plugin that uses them. Every function forwards to exactly one
// call; pointer arguments must not be empty.

#include <gazebo/common/Time.hh>
#include <gazebo/physics/physics.hh>
#include <ignition/math/AxisAlignedBox.hh>
#include <ignition/math/Pose3.hh>
#include <ignition/math/Vector3.hh>

namespace gazebo
{

/// Size of a shape with a size, such as physics::BoxShape.
template <typename T>
inline ignition::math::Vector3d GetSize3(const T& shape)
{
  return shape.Size();
}

/// World axis-aligned box of an entity, such as physics::Collision. Ignition
/// Math 6 calls this box AxisAlignedBox (version 4 called it Box).
template <typename T>
inline ignition::math::AxisAlignedBox GetBoundingBox(const T& entity)
{
  return entity.BoundingBox();
}

/// Pose relative to the parent, such as a collision's pose on its link.
template <typename T>
inline ignition::math::Pose3d GetRelativePose(const T& entity)
{
  return entity.RelativePose();
}

inline unsigned int GetDOF(const physics::JointPtr& joint)
{
  return joint->DOF();
}

inline double GetPosition(const physics::JointPtr& joint, unsigned int axis)
{
  return joint->Position(axis);
}

inline double GetUpperLimit(const physics::JointPtr& joint, unsigned int axis)
{
  return joint->UpperLimit(axis);
}

inline double GetLowerLimit(const physics::JointPtr& joint, unsigned int axis)
{
  return joint->LowerLimit(axis);
}

inline common::Time GetSimTime(const physics::WorldPtr& world)
{
  return world->SimTime();
}

}  // namespace gazebo

#endif  // SIM_API_SHIMS_SIM_API_SHIMS_INLINE_H
