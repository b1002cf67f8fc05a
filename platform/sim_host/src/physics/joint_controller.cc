/*
 * Drives a model's joints towards position and velocity targets with PID controllers, keyed by the
 * joints' scoped names. AddJoint has to come first, since targets and gains for unknown names are
 * refused. Update adds the PID outputs to the stored forces and applies the sum to axis 0; the
 * SetJointPosition family bypasses this and moves the joint directly.
 */
#include <gazebo/physics/Joint.hh>
#include <gazebo/physics/JointController.hh>
#include <gazebo/physics/Model.hh>
#include <gazebo/physics/World.hh>

namespace gazebo
{
namespace physics
{

JointController::JointController(ModelPtr model) : model_(model) {}

void JointController::AddJoint(JointPtr joint)
{
  if (!joint)
    return;
  const std::string name = joint->GetScopedName();
  joints_[name] = joint;
  // Both controllers start with gains 1, 0.1 and 0.01, the integral term held within ±1 and the
  // output within ±1000. Adding a joint again puts these defaults back.
  positionPids_[name].Init(1.0, 0.1, 0.01, 1.0, -1.0, 1000.0, -1000.0);
  velocityPids_[name].Init(1.0, 0.1, 0.01, 1.0, -1.0, 1000.0, -1000.0);
}

void JointController::Update()
{
  ModelPtr model = model_.lock();
  WorldPtr world = model ? model->GetWorld() : WorldPtr();
  if (!world)
    return;
  const common::Time now = world->SimTime();
  const common::Time dt = now - lastUpdateTime_;
  // If simulation time stood still or went back, the clock is only realigned: a PID needs a
  // positive interval, and no force is applied in this call.
  if (dt <= common::Time())
  {
    lastUpdateTime_ = now;
    return;
  }

  // Works on a copy, so PID outputs do not pile up in forces_ from one update to the next. A joint
  // without a stored force starts from the 0.0 that operator[] inserts.
  std::map<std::string, double> efforts = forces_;
  for (const auto& target : positions_)
  {
    auto joint = joints_.find(target.first);
    auto pid = positionPids_.find(target.first);
    // The error is actual minus target: a joint at 0.2 with target 0.5 passes -0.3, which the PID
    // has to answer with a positive effort.
    if (joint != joints_.end() && pid != positionPids_.end())
      efforts[target.first] += pid->second.Update(joint->second->Position(0) - target.second, dt);
  }
  for (const auto& target : velocities_)
  {
    auto joint = joints_.find(target.first);
    auto pid = velocityPids_.find(target.first);
    if (joint != joints_.end() && pid != velocityPids_.end())
      efforts[target.first] +=
          pid->second.Update(joint->second->GetVelocity(0) - target.second, dt);
  }
  for (const auto& effort : efforts)
  {
    auto joint = joints_.find(effort.first);
    // A joint with both kinds of target gets their sum in one call, which SetForce adds to other
    // efforts of the same step.
    if (joint != joints_.end())
      joint->second->SetForce(0, effort.second);
  }
  lastUpdateTime_ = now;
}

void JointController::Reset()
{
  // Joints, controllers and gains stay registered; only the targets and forces go.
  positions_.clear();
  velocities_.clear();
  forces_.clear();
}

void JointController::SetJointPosition(const std::string& name, double position, int index)
{
  auto joint = joints_.find(name);
  if (joint != joints_.end())
    SetJointPosition(joint->second, position, index);
}

void JointController::SetJointPosition(JointPtr joint, double position, int index)
{
  if (joint && index >= 0)
    joint->SetPosition(static_cast<unsigned int>(index), position);
}

void JointController::SetJointPositions(const std::map<std::string, double>& positions)
{
  for (const auto& position : positions)
    SetJointPosition(position.first, position.second, 0);
}

void JointController::SetPositionPID(const std::string& name, const common::PID& pid)
{
  if (joints_.count(name))
    positionPids_[name] = pid;
}

void JointController::SetVelocityPID(const std::string& name, const common::PID& pid)
{
  if (joints_.count(name))
    velocityPids_[name] = pid;
}

bool JointController::SetPositionTarget(const std::string& name, double target)
{
  // Controllers exist just for joints that were added, so this doubles as the check for a known
  // joint. The target holds until it is replaced or Reset clears it.
  if (positionPids_.find(name) == positionPids_.end())
    return false;
  positions_[name] = target;
  return true;
}

bool JointController::SetVelocityTarget(const std::string& name, double target)
{
  if (velocityPids_.find(name) == velocityPids_.end())
    return false;
  velocities_[name] = target;
  return true;
}

}  // namespace physics
}  // namespace gazebo
