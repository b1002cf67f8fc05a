/*
 * Steps the ODE world behind a loaded world directly, with only hinge damping, collision and the
 * solver in the loop. The constructor gathers the engine, the damped hinges, the moving bodies and
 * the step size once, and step() reuses them, so later changes to these are not picked up. Each
 * call to step() saves the state of the bodies first and writes it back last, so that every call
 * starts from the state it found.
 */
#include <sim_host/bare_ode_stepper.h>

#include <ode/ode.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <gazebo/physics/PhysicsEngine.hh>
#include <gazebo/physics/World.hh>

#include "../engine/ode/ode_engine.h"
#include "../world/world_state.h"

namespace sim_host
{

struct BareOdeStepper::Bare
{
  struct BodyState
  {
    dBodyID body;
    dVector3 position, linear, angular;
    dQuaternion orientation;
  };

  engine::ode::OdeEngine* engine;
  std::vector<std::pair<dJointID, double>> hinges;
  std::vector<BodyState> bodies;
  double stepSize;
};

BareOdeStepper::BareOdeStepper(const gazebo::physics::WorldPtr& world) : world_(world), bare_(new Bare)
{
  // The cast is to a reference, so a world run by another engine makes the constructor throw
  // std::bad_cast.
  bare_->engine = &dynamic_cast<engine::ode::OdeEngine&>(*world_->State()->engine);
  bare_->hinges = bare_->engine->dampedHinges();
  bare_->stepSize = world_->Physics()->GetMaxStepSize();
  dSpaceID space = bare_->engine->odeSpace();
  for (int i = 0; i < dSpaceGetNumGeoms(space); ++i)
  {
    dBodyID body = dGeomGetBody(dSpaceGetGeom(space, i));
    // Static geoms have no body and are skipped. A body with three collision geoms turns up three
    // times in the space but is stored once.
    if (body && std::none_of(bare_->bodies.begin(), bare_->bodies.end(),
                             [body](const Bare::BodyState& s) { return s.body == body; }))
      bare_->bodies.push_back(Bare::BodyState{body, {}, {}, {}, {}});
  }
}

BareOdeStepper::~BareOdeStepper() = default;

void BareOdeStepper::step(unsigned int n)
{
  engine::ode::OdeEngine::initThread();
  engine::ode::OdeEngine& engine = *bare_->engine;
  for (Bare::BodyState& s : bare_->bodies)
  {
    std::memcpy(s.position, dBodyGetPosition(s.body), sizeof(s.position));
    std::memcpy(s.orientation, dBodyGetQuaternion(s.body), sizeof(s.orientation));
    std::memcpy(s.linear, dBodyGetLinearVel(s.body), sizeof(s.linear));
    std::memcpy(s.angular, dBodyGetAngularVel(s.body), sizeof(s.angular));
  }
  for (unsigned int i = 0; i < n; ++i)
  {
    // ODE clears accumulated forces after each step, so the damping is added again in every round.
    // It opposes the motion: a coefficient of 0.5 at 2 rad/s gives a torque of -1.
    for (const auto& hinge : bare_->hinges)
      dJointAddHingeTorque(hinge.first, -hinge.second * dJointGetHingeAngleRate(hinge.first));
    // The engine's own near callback: the same contact rules, nothing of the host around them.
    dSpaceCollide(engine.odeSpace(), &engine, &engine::ode::OdeEngine::collide);
    if (engine.exactSolver())
      dWorldStep(engine.odeWorld(), bare_->stepSize);
    else
      dWorldQuickStep(engine.odeWorld(), bare_->stepSize);
    // Contact joints hold for a single step; left in the group, they would act again beside those
    // of the next collision pass.
    dJointGroupEmpty(engine.odeContacts());
  }
  for (const Bare::BodyState& s : bare_->bodies)
  {
    dBodySetPosition(s.body, s.position[0], s.position[1], s.position[2]);
    dBodySetQuaternion(s.body, s.orientation);
    dBodySetLinearVel(s.body, s.linear[0], s.linear[1], s.linear[2]);
    dBodySetAngularVel(s.body, s.angular[0], s.angular[1], s.angular[2]);
  }
}

}  // namespace sim_host
