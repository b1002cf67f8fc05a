/*
 * Steps the ODE world behind a host world directly and then puts the tracked bodies back as they
 * were. The constructor collects the bodies to restore and the hinges to damp; step() saves the
 * body states, runs n rounds of damping, collision and solving, and writes the states back. Solver
 * choice, step size and damping are read once, so changed settings take a new stepper.
 */
#include <sim_host/bare_ode_stepper.h>

#include <algorithm>
#include <cstring>

#include "world_access.h"

namespace sim_host
{

using detail::WorldAccess;

BareOdeStepper::BareOdeStepper(const gazebo::physics::WorldPtr& world)
  : world_(world)
  , odeWorld_(WorldAccess::odeWorld(*world_))
  , space_(WorldAccess::space(*world_))
  , exactSolver_(world_->Physics()->GetOdeSettings().solverType == "world")
  , stepSize_(world_->Physics()->GetMaxStepSize())
{
  for (const auto& model : world_->Models())
    for (const auto& joint : model->GetJoints())
    {
      dJointID ode = WorldAccess::odeJoint(*joint);
      // The type is checked first because step() uses calls that are valid only on ODE hinges.
      if (ode && dJointGetType(ode) == dJointTypeHinge && joint->GetDamping(0) != 0.0)
        hinges_.push_back(DampedHinge{ ode, joint->GetDamping(0) });
    }
  for (int i = 0; i < dSpaceGetNumGeoms(space_); ++i)
  {
    dBodyID body = dGeomGetBody(dSpaceGetGeom(space_, i));
    // A body with several geoms is listed once; a geom without a body has no state to save.
    if (body && std::none_of(bodies_.begin(), bodies_.end(), [body](const BodyState& s) { return s.body == body; }))
      bodies_.push_back(BodyState{ body, {}, {}, {}, {} });
  }
}

void BareOdeStepper::step(unsigned int n)
{
  world_->Physics()->InitForThread();
  for (BodyState& s : bodies_)
  {
    // ODE hands out pointers to its live state, so the values are copied before stepping changes
    // them.
    std::memcpy(s.position, dBodyGetPosition(s.body), sizeof(s.position));
    std::memcpy(s.orientation, dBodyGetQuaternion(s.body), sizeof(s.orientation));
    std::memcpy(s.linear, dBodyGetLinearVel(s.body), sizeof(s.linear));
    std::memcpy(s.angular, dBodyGetAngularVel(s.body), sizeof(s.angular));
  }
  for (unsigned int i = 0; i < n; ++i)
  {
    for (const DampedHinge& hinge : hinges_)
      dJointAddHingeTorque(hinge.joint, -hinge.damping * dJointGetHingeAngleRate(hinge.joint));
    // The host's own near callback: the same contact rules, nothing of the host around them.
    dSpaceCollide(space_, world_.get(), &WorldAccess::collide);
    if (exactSolver_)
      dWorldStep(odeWorld_, stepSize_);
    else
      dWorldQuickStep(odeWorld_, stepSize_);
    // Contact joints hold for one step; left in the group, they would act again beside the next
    // step's contacts.
    dJointGroupEmpty(WorldAccess::contacts(*world_));
  }
  for (const BodyState& s : bodies_)
  {
    dBodySetPosition(s.body, s.position[0], s.position[1], s.position[2]);
    dBodySetQuaternion(s.body, s.orientation);
    dBodySetLinearVel(s.body, s.linear[0], s.linear[1], s.linear[2]);
    dBodySetAngularVel(s.body, s.angular[0], s.angular[1], s.angular[2]);
  }
}

}  // namespace sim_host
