#ifndef SIM_HOST_ENGINE_ODE_FIXED_JOINT_H
#define SIM_HOST_ENGINE_ODE_FIXED_JOINT_H

#include "ode_joint.h"

namespace sim_host
{
namespace engine
{
namespace ode
{

/// Holds the child where it is relative to the parent (or the world).
class FixedJoint : public OdeJoint
{
public:
  /// Either body may be null (the world or a fixed body), not both.
  FixedJoint(dWorldID world, dBodyID parent, dBodyID child);
  ~FixedJoint() override;

  unsigned int axes() const override { return 0; }
  dJointID handle() const override { return joint_; }

private:
  dJointID joint_ = nullptr;
};

}  // namespace ode
}  // namespace engine
}  // namespace sim_host

#endif  // SIM_HOST_ENGINE_ODE_FIXED_JOINT_H
