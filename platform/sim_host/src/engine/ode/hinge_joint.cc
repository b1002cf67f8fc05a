/*
 * Wraps an ODE hinge with an angle counted over many turns, limits beyond half a turn, damping and
 * one-step efforts. beforeStep() must run ahead of each ODE step to apply torque and place wide
 * stops, and afterStep() behind it to count the turn and drop the effort. position_ grows by
 * differences of ODE's wrapped angle, so whatever shifts that angle in between must also refresh
 * lastRawAngle_.
 */
#include "hinge_joint.h"

#include <cmath>

#include <ignition/math/Quaternion.hh>

#include "ode_math.h"

namespace sim_host
{
namespace engine
{
namespace ode
{

HingeJoint::HingeJoint(dWorldID world, const JointSpec& spec, dBodyID parent, dBodyID child,
                       std::vector<dBodyID> downstream)
  : child_(child), downstream_(std::move(downstream)), lower_(spec.lower), upper_(spec.upper),
    damping_(spec.damping)
{
  if (!parent && !child)
    return;
  joint_ = dJointCreateHinge(world, nullptr);
  // The child goes first because ODE measures the first body's angle relative to the second.
  // Anchor and axis are stored relative to the attached bodies, so they follow the attach.
  dJointAttach(joint_, child, parent);
  dJointSetHingeAnchor(joint_, spec.anchor.X(), spec.anchor.Y(), spec.anchor.Z());
  dJointSetHingeAxis(joint_, spec.axis.X(), spec.axis.Y(), spec.axis.Z());
  // A motor at a stop, driven away from it at however small a speed, otherwise
  // pushes with its whole force for a step.
  dJointSetHingeParam(joint_, dParamFudgeFactor, spec.fudgeFactor);
  if (spec.limited)
  {
    // ODE's angle stays within half a turn either way, so only limits inside that range can be
    // fixed stops; wider ones are placed anew before each step.
    if (lower_ >= -M_PI && upper_ <= M_PI)
    {
      dJointSetHingeParam(joint_, dParamLoStop, lower_);
      dJointSetHingeParam(joint_, dParamHiStop, upper_);
    }
    else
      wideLimits_ = true;
  }
  lastRawAngle_ = dJointGetHingeAngle(joint_);
}

HingeJoint::~HingeJoint()
{
  if (joint_)
    dJointDestroy(joint_);
}

void HingeJoint::beforeStep()
{
  if (!joint_)
    return;
  if (wideLimits_)
    placeStops();
  double torque = effort_;
  if (damping_ != 0.0)
    torque -= damping_ * dJointGetHingeAngleRate(joint_);
  if (torque != 0.0)
  {
    // Adding torque does not wake a sleeping body, so both ends are enabled; an end at the world
    // has no body. With no torque they may sleep on.
    for (int i = 0; i < 2; ++i)
      if (dBodyID body = dJointGetBody(joint_, i))
        dBodyEnable(body);
    dJointAddHingeTorque(joint_, torque);
  }
}

void HingeJoint::afterStep()
{
  effort_ = 0.0;
  if (!joint_)
    return;
  const double raw = dJointGetHingeAngle(joint_);
  // The remainder picks the shorter way round: from 3.1 to -3.1 counts as about +0.083, not -6.2.
  // This holds while a step turns the joint by less than half a turn.
  position_ += std::remainder(raw - lastRawAngle_, 2.0 * M_PI);
  lastRawAngle_ = raw;
}

void HingeJoint::placeStops()
{
  // Re-zero ODE's angle while it is far from its wrap, so that the stops
  // below always lie within its range when the joint comes near a limit.
  double raw = dJointGetHingeAngle(joint_);
  if (std::fabs(raw) > M_PI / 2)
  {
    dVector3 axis;
    dJointGetHingeAxis(joint_, axis);
    // Setting the same axis again makes the current pose ODE's zero angle; position_ keeps the
    // true count.
    dJointSetHingeAxis(joint_, axis[0], axis[1], axis[2]);
    raw = dJointGetHingeAngle(joint_);
    lastRawAngle_ = raw;
  }
  // Shifts the limits into ODE's current angle: at position 5 with raw angle 0.5, limits of -6 and
  // 6 become -10.5, out of reach and so infinite, and 1.5.
  const double lo = raw + (lower_ - position_);
  const double hi = raw + (upper_ - position_);
  // Opened first so that the new low stop never lies above a high stop left from the step before.
  dJointSetHingeParam(joint_, dParamHiStop, dInfinity);
  dJointSetHingeParam(joint_, dParamLoStop, lo < -M_PI ? -dInfinity : lo);
  dJointSetHingeParam(joint_, dParamHiStop, hi > M_PI ? dInfinity : hi);
}

double HingeJoint::velocity(unsigned int) const { return joint_ ? dJointGetHingeAngleRate(joint_) : 0.0; }

ignition::math::Vector3d HingeJoint::axis(unsigned int) const
{
  if (!joint_)
    return ignition::math::Vector3d::Zero;
  dVector3 axis;
  dJointGetHingeAxis(joint_, axis);
  return toVector(axis);
}

bool HingeJoint::anchor(unsigned int, ignition::math::Vector3d& anchor) const
{
  if (!joint_)
    return false;
  dVector3 a;
  dJointGetHingeAnchor(joint_, a);
  anchor = toVector(a);
  return true;
}

void HingeJoint::setVelocity(unsigned int, double velocity)
{
  if (!joint_)
    return;
  ignition::math::Vector3d anchor;
  this->anchor(0, anchor);
  const ignition::math::Vector3d dw = axis(0) * (velocity - dJointGetHingeAngleRate(joint_));
  for (dBodyID body : downstream_)
  {
    const auto com = toVector(dBodyGetPosition(body));
    const auto w = toVector(dBodyGetAngularVel(body)) + dw;
    // The centre of mass gets the speed of a rigid turn about the anchor: 2 rad/s more about z,
    // 0.5 m out along x, adds 1 m/s along y.
    const auto v = toVector(dBodyGetLinearVel(body)) + dw.Cross(com - anchor);
    dBodySetAngularVel(body, w.X(), w.Y(), w.Z());
    dBodySetLinearVel(body, v.X(), v.Y(), v.Z());
    dBodyEnable(body);
  }
}

bool HingeJoint::setPosition(unsigned int, double position)
{
  if (!joint_)
    return false;
  ignition::math::Vector3d anchor;
  this->anchor(0, anchor);
  const ignition::math::Quaterniond turn(axis(0), position - position_);
  for (dBodyID body : downstream_)
  {
    // Turning the centre of mass about the anchor turns the whole body.
    const auto com = anchor + turn.RotateVector(toVector(dBodyGetPosition(body)) - anchor);
    dQuaternion q;
    toOde(turn * toQuaternion(dBodyGetQuaternion(body)), q);
    dBodySetPosition(body, com.X(), com.Y(), com.Z());
    dBodySetQuaternion(body, q);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodyEnable(body);
  }
  position_ = position;
  // Read again so that afterStep() does not count the teleport as a turn.
  lastRawAngle_ = dJointGetHingeAngle(joint_);
  return true;
}

// Unlike an effort, the motor setting lasts until the next call; a largest effort of 0 turns the
// motor off.
void HingeJoint::setMotor(unsigned int, double maxEffort, double velocity)
{
  if (!joint_)
    return;
  dJointSetHingeParam(joint_, dParamFMax, maxEffort);
  dJointSetHingeParam(joint_, dParamVel, velocity);
  dBodyEnable(child_ ? child_ : dJointGetBody(joint_, 0));
}

}  // namespace ode
}  // namespace engine
}  // namespace sim_host
