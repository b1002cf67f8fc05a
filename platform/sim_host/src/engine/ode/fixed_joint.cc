/*
 * Locks two bodies, or a body and the world, in the relative pose they have at construction.
 */
#include "fixed_joint.h"

namespace sim_host
{
namespace engine
{
namespace ode
{

FixedJoint::FixedJoint(dWorldID world, dBodyID parent, dBodyID child)
{
  if (!parent && !child)
    return;
  joint_ = dJointCreateFixed(world, nullptr);
  dJointAttach(joint_, child, parent);
  // Records the current relative pose, so the bodies must be attached first.
  dJointSetFixed(joint_);
}

FixedJoint::~FixedJoint()
{
  if (joint_)
    dJointDestroy(joint_);
}

}  // namespace ode
}  // namespace engine
}  // namespace sim_host
