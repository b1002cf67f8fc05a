/*
 * Gives a joint's state and commands on top of an ODE hinge; a fixed joint has no axis, so its
 * readings are 0 and its commands are refused or ignored. Velocity and position are set by writing
 * to the bodies of all links in downstream_, so everything beyond the joint moves as one. Effort
 * is only recorded here, with the step it belongs to. The lock is recursive, which lets the
 * setters call GlobalAxis and Anchor while they hold it.
 */
#include <gazebo/physics/Joint.hh>
#include <gazebo/physics/Link.hh>
#include <gazebo/physics/Model.hh>
#include <gazebo/physics/World.hh>

#include <cmath>
#include <mutex>

#include "log.h"
#include "ode_math.h"

namespace gazebo
{
namespace physics
{

using sim_host::detail::toVector;
using Lock = std::lock_guard<boost::recursive_mutex>;

namespace
{
// Accepts exactly these three types: any_cast does not convert, so a long or a string is refused
// and out stays untouched.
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
}  // namespace

// Records kind and name only. The ODE joint is not made here, so the methods below test joint_
// before using it.
Joint::Joint(ModelPtr model, const std::string& name, Kind kind) : Base(model), kind_(kind)
{
  AddType(JOINT);
  AddType(kind == FIXED ? FIXED_JOINT : HINGE_JOINT);
  SetName(name);
}

Joint::~Joint() = default;

ModelPtr Joint::GetModel() const
{
  return boost::dynamic_pointer_cast<Model>(Base::GetParent());
}

double Joint::Position(unsigned int index) const
{
  if (index != 0 || kind_ == FIXED)
    return 0.0;
  Lock lock(*mutex_);
  return position_;
}

double Joint::GetVelocity(unsigned int index) const
{
  if (index != 0 || kind_ == FIXED)
    return 0.0;
  Lock lock(*mutex_);
  return joint_ ? dJointGetHingeAngleRate(joint_) : 0.0;
}

ignition::math::Vector3d Joint::GlobalAxis(unsigned int index) const
{
  Lock lock(*mutex_);
  if (index != 0 || kind_ == FIXED || !joint_)
    return ignition::math::Vector3d::Zero;
  dVector3 axis;
  dJointGetHingeAxis(joint_, axis);
  return toVector(axis);
}

ignition::math::Vector3d Joint::Anchor(unsigned int index) const
{
  Lock lock(*mutex_);
  // With no hinge to ask, the child link's origin stands in for the anchor, or zero without a
  // child link.
  if (index != 0 || kind_ == FIXED || !joint_)
    return childLink_ ? childLink_->WorldPose().Pos() : ignition::math::Vector3d::Zero;
  dVector3 anchor;
  dJointGetHingeAnchor(joint_, anchor);
  return toVector(anchor);
}

void Joint::SetVelocity(unsigned int index, double velocity)
{
  if (index != 0 || kind_ == FIXED || !std::isfinite(velocity))
    return;
  Lock lock(*mutex_);
  if (!joint_)
    return;
  const ignition::math::Vector3d axis = GlobalAxis(0);
  const ignition::math::Vector3d anchor = Anchor(0);
  // The change needed along the axis. With axis z, a rate of 0.5 and a target of 2, dw is (0, 0,
  // 1.5); a link whose centre of mass lies 2 m along x from the anchor gains 3 m/s along y. Adding
  // the same turn to each link leaves the rates of joints further down as they were.
  const ignition::math::Vector3d dw = axis * (velocity - dJointGetHingeAngleRate(joint_));
  for (const auto& link : downstream_)
  {
    if (!link->body_)
      continue;
    const auto com = toVector(dBodyGetPosition(link->body_));
    const auto w = toVector(dBodyGetAngularVel(link->body_)) + dw;
    const auto v = toVector(dBodyGetLinearVel(link->body_)) + dw.Cross(com - anchor);
    dBodySetAngularVel(link->body_, w.X(), w.Y(), w.Z());
    dBodySetLinearVel(link->body_, v.X(), v.Y(), v.Z());
    // ODE does not move a disabled body, whatever its velocity.
    dBodyEnable(link->body_);
  }
}

bool Joint::SetPosition(unsigned int index, double position)
{
  if (index != 0 || kind_ == FIXED || !std::isfinite(position))
    return false;
  Lock lock(*mutex_);
  if (!joint_)
    return false;
  const ignition::math::Vector3d axis = GlobalAxis(0);
  const ignition::math::Vector3d anchor = Anchor(0);
  // Relative to the current position: going from 0.25 to 1.0 turns the links by 0.75 rad about the
  // axis through the anchor.
  const ignition::math::Quaterniond turn(axis, position - position_);
  for (const auto& link : downstream_)
  {
    const auto pose = link->WorldPoseLocked();
    link->SetWorldPoseLocked(ignition::math::Pose3d(anchor + turn.RotateVector(pose.Pos() - anchor),
                                                    turn * pose.Rot()));
    if (link->body_)
    {
      // The moved links come to rest, as their old velocities belonged to the old pose.
      dBodySetLinearVel(link->body_, 0, 0, 0);
      dBodySetAngularVel(link->body_, 0, 0, 0);
    }
  }
  position_ = position;
  // Both values must be refreshed together. position_ can hold more than one turn, such as 7.0,
  // while ODE's angle stays between -pi and pi, about 0.72 for the same pose when both count from
  // the same zero.
  lastRawAngle_ = dJointGetHingeAngle(joint_);
  return true;
}

void Joint::SetForce(unsigned int index, double effort)
{
  if (index != 0 || kind_ == FIXED || !std::isfinite(effort))
    return;
  WorldPtr world = GetWorld();
  const int64_t step = world ? static_cast<int64_t>(world->Iterations()) : 0;
  Lock lock(*mutex_);
  // Efforts given during one step add up; the first one in a new step starts from zero.
  double total = (forceStep_ == step ? force_ : 0.0) + effort;
  // The running total is limited, not each effort. With a limit of 10, efforts of 8 and 5 give 10,
  // and a following -4 gives 6. A negative limit means none.
  if (effortLimit_ >= 0.0)
    total = std::max(-effortLimit_, std::min(effortLimit_, total));
  force_ = total;
  forceStep_ = step;
}

double Joint::GetForce(unsigned int index) const
{
  if (index != 0 || kind_ == FIXED)
    return 0.0;
  Lock lock(*mutex_);
  // The step is not compared here, so this is the last recorded total even if it was set in an
  // earlier step.
  return force_;
}

bool Joint::SetParam(const std::string& key, unsigned int index, const boost::any& value)
{
  double v = 0.0;
  if (index != 0 || kind_ == FIXED)
  {
    SIM_HOST_WARN("Joint " << GetScopedName() << ": no axis " << index << " for parameter "
                           << key);
    return false;
  }
  if (!anyToDouble(value, v))
  {
    SIM_HOST_WARN("Joint " << GetScopedName() << ": parameter " << key
                           << " needs a double, float or int value");
    return false;
  }
  Lock lock(*mutex_);
  if (key == "fmax")
  {
    // Kept in the field as well, so GetParam can report it while there is no ODE joint. In ODE
    // this is the most the hinge motor may apply to reach "vel"; 0 turns the motor off.
    motorFmax_ = v;
    if (joint_)
      dJointSetHingeParam(joint_, dParamFMax, v);
  }
  else if (key == "vel")
  {
    motorVel_ = v;
    if (joint_)
      dJointSetHingeParam(joint_, dParamVel, v);
  }
  else
  {
    SIM_HOST_WARN("Joint " << GetScopedName() << ": unsupported parameter " << key);
    return false;
  }
  // Changing a motor setting does not wake a sleeping body, so one is enabled here: the child's,
  // or the joint's first body when the child has none.
  if (joint_)
    dBodyEnable(childLink_ && childLink_->body_ ? childLink_->body_ : dJointGetBody(joint_, 0));
  return true;
}

double Joint::GetParam(const std::string& key, unsigned int index) const
{
  if (index != 0 || kind_ == FIXED)
    return 0.0;
  Lock lock(*mutex_);
  if (key == "fmax")
    return motorFmax_;
  if (key == "vel")
    return motorVel_;
  // An unknown key reads as 0 without the warning that SetParam logs.
  return 0.0;
}

double Joint::UpperLimit(unsigned int index) const
{
  return index == 0 && kind_ != FIXED ? upper_ : 0.0;
}

double Joint::LowerLimit(unsigned int index) const
{
  return index == 0 && kind_ != FIXED ? lower_ : 0.0;
}

void Joint::SetEffortLimit(unsigned int index, double effort)
{
  if (index != 0)
    return;
  Lock lock(*mutex_);
  // Applies from the next SetForce on; a total already recorded is not cut back.
  effortLimit_ = effort;
}

double Joint::GetEffortLimit(unsigned int index) const
{
  if (index != 0)
    return 0.0;
  Lock lock(*mutex_);
  return effortLimit_;
}

void Joint::SetVelocityLimit(unsigned int index, double velocity)
{
  if (index != 0)
    return;
  Lock lock(*mutex_);
  velocityLimit_ = velocity;
}

double Joint::GetVelocityLimit(unsigned int index) const
{
  if (index != 0)
    return 0.0;
  Lock lock(*mutex_);
  return velocityLimit_;
}

double Joint::GetDamping(unsigned int index) const { return index == 0 ? damping_ : 0.0; }

}  // namespace physics
}  // namespace gazebo
