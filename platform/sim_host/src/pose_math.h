#ifndef SIM_HOST_POSE_MATH_H
#define SIM_HOST_POSE_MATH_H

#include <ignition/math/Pose3.hh>

namespace sim_host
{
namespace detail
{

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

#endif  // SIM_HOST_POSE_MATH_H
