#ifndef SIM_HOST_ENGINE_ODE_ODE_MATH_H
#define SIM_HOST_ENGINE_ODE_ODE_MATH_H

#include <ode/ode.h>

#include <ignition/math/Quaternion.hh>
#include <ignition/math/Vector3.hh>

namespace sim_host
{
namespace engine
{
namespace ode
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

}  // namespace ode
}  // namespace engine
}  // namespace sim_host

#endif  // SIM_HOST_ENGINE_ODE_ODE_MATH_H
