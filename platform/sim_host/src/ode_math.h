#ifndef SIM_HOST_ODE_MATH_H
#define SIM_HOST_ODE_MATH_H

#include <ode/ode.h>

#include <ignition/math/Pose3.hh>
#include <ignition/math/Quaternion.hh>
#include <ignition/math/Vector3.hh>

namespace sim_host
{
namespace detail
{

inline ignition::math::Vector3d toVector(const dReal* v)
{
  return ignition::math::Vector3d(v[0], v[1], v[2]);
}

/// ODE keeps quaternions as w, x, y, z.
inline ignition::math::Quaterniond toQuaternion(const dReal* q)
{
  return ignition::math::Quaterniond(q[0], q[1], q[2], q[3]);
}

inline void toOde(const ignition::math::Quaterniond& q, dQuaternion out)
{
  out[0] = q.W();
  out[1] = q.X();
  out[2] = q.Y();
  out[3] = q.Z();
}

/// The pose of child (given relative to parent) in parent's frame of reference.
inline ignition::math::Pose3d compose(const ignition::math::Pose3d& parent,
                                      const ignition::math::Pose3d& child)
{
  return ignition::math::Pose3d(parent.Pos() + parent.Rot().RotateVector(child.Pos()),
                                parent.Rot() * child.Rot());
}

inline ignition::math::Pose3d inverse(const ignition::math::Pose3d& pose)
{
  const auto inv = pose.Rot().Inverse();
  return ignition::math::Pose3d(inv.RotateVector(-pose.Pos()), inv);
}

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_ODE_MATH_H
