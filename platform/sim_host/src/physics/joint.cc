/*
 * A Joint is a thin handle on a shared JointRecord and on the engine joint that the record names.
 * Fixed properties come straight from the record's description, while state and commands go
 * through a LockedWorld, which tests false once the world is gone; reads then give a neutral value
 * and writes are dropped. Axis indices are checked before the engine is called. Efforts are summed
 * per step in the record, which ties SetForce to the iteration counter that World::Step advances.
 */
#include <gazebo/physics/Joint.hh>
#include <gazebo/physics/Link.hh>
#include <gazebo/physics/Model.hh>
#include <gazebo/physics/World.hh>

#include <algorithm>
#include <cmath>

#include "../log.h"
#include "../world/locked_world.h"
#include "../world/records.h"

namespace gazebo
{
namespace physics
{

using sim_host::detail::JointRecord;
using sim_host::detail::LockedWorld;

namespace
{
// The pointer form of any_cast yields null on a type mismatch instead of throwing. It matches
// exact types, so an unsigned or a bool is refused, and out keeps its old value.
bool anyToDouble(const boost::any& value, double& out)
{
  if (const double* d = boost::any_cast<double>(&value))
    out = *d;
  else if (const float* f = boost::any_cast<float>(&value))
    out = *f;
  else if (const int* i = boost::any_cast<int>(&value))
    out = *i;
  else
    return false;
  return true;
}

Joint::Kind kindOf(sim_host::scene::JointKind kind)
{
  switch (kind)
  {
    case sim_host::scene::JointKind::REVOLUTE:
      return Joint::REVOLUTE;
    case sim_host::scene::JointKind::CONTINUOUS:
      return Joint::CONTINUOUS;
    case sim_host::scene::JointKind::FIXED:
      // FIXED shares the final return with values outside the enumeration.
      break;
  }
  return Joint::FIXED;
}
}  // namespace

Joint::Joint(ModelPtr model, std::shared_ptr<sim_host::detail::JointRecord> record,
             std::weak_ptr<sim_host::detail::WorldState> world)
  : Base(model), record_(std::move(record)), world_(std::move(world))
{
  AddType(JOINT);
  // GetKind reads record_, which the initialiser list has already filled. Revolute and continuous
  // joints both carry HINGE_JOINT.
  AddType(GetKind() == FIXED ? FIXED_JOINT : HINGE_JOINT);
  SetName(record_->description.name);
}

Joint::~Joint() = default;

Joint::Kind Joint::GetKind() const { return kindOf(record_->description.kind); }
unsigned int Joint::DOF() const { return record_->description.axes(); }
// The qualification is needed: Joint::GetParent hides the base method and returns the parent link,
// while the parent in the object tree is the model.
ModelPtr Joint::GetModel() const { return boost::dynamic_pointer_cast<Model>(Base::GetParent()); }
LinkPtr Joint::GetParent() const { return record_->parent; }
LinkPtr Joint::GetChild() const { return record_->child; }

double Joint::Position(unsigned int index) const
{
  LockedWorld world(world_);
  return world && index < DOF() ? world.engine().jointPosition(record_->joint, index) : 0.0;
}

double Joint::GetVelocity(unsigned int index) const
{
  LockedWorld world(world_);
  return world && index < DOF() ? world.engine().jointVelocity(record_->joint, index) : 0.0;
}

ignition::math::Vector3d Joint::GlobalAxis(unsigned int index) const
{
  LockedWorld world(world_);
  return world && index < DOF() ? world.engine().jointAxis(record_->joint, index) : ignition::math::Vector3d::Zero;
}

ignition::math::Vector3d Joint::Anchor(unsigned int index) const
{
  LockedWorld world(world_);
  ignition::math::Vector3d anchor;
  if (world && index < DOF() && world.engine().jointAnchor(record_->joint, index, anchor))
    return anchor;
  // If the engine supplies no anchor, the child link's origin stands in. WorldPose opens a second
  // LockedWorld while this one is held, so the world's lock has to be recursive.
  return record_->child ? record_->child->WorldPose().Pos() : ignition::math::Vector3d::Zero;
}

void Joint::SetVelocity(unsigned int index, double velocity)
{
  // Infinite and NaN values are turned away here, before the lock is taken, so they do not reach
  // the engine.
  if (index >= DOF() || !std::isfinite(velocity))
    return;
  LockedWorld world(world_);
  if (world)
    world.engine().setJointVelocity(record_->joint, index, velocity);
}

bool Joint::SetPosition(unsigned int index, double position)
{
  if (index >= DOF() || !std::isfinite(position))
    return false;
  LockedWorld world(world_);
  return world && world.engine().setJointPosition(record_->joint, index, position);
}

// Adds to the efforts already applied in the current step rather than replacing them, so several
// callers can act on one joint.
void Joint::SetForce(unsigned int index, double effort)
{
  if (index >= DOF() || !std::isfinite(effort))
    return;
  LockedWorld world(world_);
  if (!world)
    return;
  JointRecord& r = *record_;
  const auto step = static_cast<int64_t>(world->iterations);
  // With a limit of 10, two calls of 6 in one step give 6 and then 12, cut to 10; a further call
  // of -4 gives 6, because the clamped sum is what is kept. Once the iteration counter has moved
  // on, forceStep no longer matches and the sum restarts at 0. A negative limit switches clamping
  // off.
  double total = (r.forceStep == step ? r.force : 0.0) + effort;
  if (r.effortLimit >= 0.0)
    total = std::max(-r.effortLimit, std::min(r.effortLimit, total));
  r.force = total;
  r.forceStep = step;
  // The engine receives the sum so far, not the increment.
  world.engine().setJointEffort(r.joint, index, total);
}

double Joint::GetForce(unsigned int index) const
{
  LockedWorld world(world_);
  return world && index < DOF() ? record_->force : 0.0;
}

bool Joint::SetParam(const std::string& key, unsigned int index, const boost::any& value)
{
  double v = 0.0;
  if (index >= DOF())
  {
    SIM_HOST_WARN("Joint " << GetScopedName() << ": no axis " << index << " for parameter " << key);
    return false;
  }
  if (!anyToDouble(value, v))
  {
    SIM_HOST_WARN("Joint " << GetScopedName() << ": parameter " << key << " needs a double, float or int value");
    return false;
  }
  // The key is tested last, so a bad axis or value type is reported first, even for an unknown
  // key.
  if (key != "fmax" && key != "vel")
  {
    SIM_HOST_WARN("Joint " << GetScopedName() << ": unsupported parameter " << key);
    return false;
  }
  LockedWorld world(world_);
  if (!world)
    return false;
  // The engine takes both motor values together, so changing one sends the stored value of the
  // other along with it.
  JointRecord& r = *record_;
  (key == "fmax" ? r.motorMaxEffort : r.motorVelocity) = v;
  world.engine().setJointMotor(r.joint, index, r.motorMaxEffort, r.motorVelocity);
  return true;
}

double Joint::GetParam(const std::string& key, unsigned int index) const
{
  LockedWorld world(world_);
  if (!world || index >= DOF())
    return 0.0;
  if (key == "fmax")
    return record_->motorMaxEffort;
  if (key == "vel")
    return record_->motorVelocity;
  return 0.0;
}

double Joint::UpperLimit(unsigned int index) const
{
  // Limits come from the description and need no lock, so they can still be read after the world
  // is gone.
  return index < DOF() ? record_->description.upper : 0.0;
}

double Joint::LowerLimit(unsigned int index) const
{
  return index < DOF() ? record_->description.lower : 0.0;
}

void Joint::SetEffortLimit(unsigned int index, double effort)
{
  LockedWorld world(world_);
  // There is one limit per joint, hence the test for axis 0. It takes effect at the next SetForce;
  // an effort already stored is not clamped again.
  if (world && index == 0)
    record_->effortLimit = effort;
}

double Joint::GetEffortLimit(unsigned int index) const
{
  LockedWorld world(world_);
  return world && index == 0 ? record_->effortLimit : 0.0;
}

void Joint::SetVelocityLimit(unsigned int index, double velocity)
{
  LockedWorld world(world_);
  if (world && index == 0)
    record_->velocityLimit = velocity;
}

double Joint::GetVelocityLimit(unsigned int index) const
{
  LockedWorld world(world_);
  return world && index == 0 ? record_->velocityLimit : 0.0;
}

double Joint::GetDamping(unsigned int index) const { return index == 0 ? record_->description.damping : 0.0; }

}  // namespace physics
}  // namespace gazebo
