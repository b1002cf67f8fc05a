/*
 * Wraps a gazebo JointController so that several threads can share it: a call takes the wrapper's
 * mutex, is forwarded to the held controller and releases the mutex on return. The wrapper is
 * itself a child object of the model under one fixed name, which is how plugins find the shared
 * instance. The getters hand back copies, so a result is a snapshot that may be out of date once
 * the call ends. To make several calls act as one step, a caller holds the lock from GetLock
 * around them.
 */
#include "sim_joint_driver/JointControllerThreadsafe.h"

#include <boost/thread/lock_guard.hpp>
#include <gazebo/physics/Model.hh>

namespace gazebo
{
namespace physics
{

namespace
{
// The mutex is recursive, so a thread that already holds it can still call the methods below; a
// plain mutex would deadlock there.
typedef boost::lock_guard<boost::recursive_mutex> Guard;
}  // namespace

JointControllerThreadsafe::JointControllerThreadsafe(boost::shared_ptr<Model>& model,
                                                     boost::shared_ptr<JointController>& controller)
  : Base(boost::static_pointer_cast<Base>(model)), controller(controller)
{
  Base::SetName(UniqueName());
}

JointControllerThreadsafe::~JointControllerThreadsafe() = default;

std::string JointControllerThreadsafe::UniqueName()
{
  return "JointControllerThreadsafe";
}

// The given name is dropped: the plugins look the object up with UniqueName(), and a renamed one
// would no longer be found.
void JointControllerThreadsafe::SetName(const std::string& /*name*/)
{
  Base::SetName(UniqueName());
}

void JointControllerThreadsafe::AddJoint(JointPtr joint)
{
  Guard guard(lock);
  controller->AddJoint(joint);
}

void JointControllerThreadsafe::Update()
{
  Guard guard(lock);
  controller->Update();
}

void JointControllerThreadsafe::Reset()
{
  Guard guard(lock);
  controller->Reset();
}

void JointControllerThreadsafe::SetJointPosition(const std::string& name, double position, int index)
{
  Guard guard(lock);
  controller->SetJointPosition(name, position, index);
}

void JointControllerThreadsafe::SetJointPosition(JointPtr joint, double position, int index)
{
  Guard guard(lock);
  controller->SetJointPosition(joint, position, index);
}

void JointControllerThreadsafe::SetJointPositions(const std::map<std::string, double>& positions)
{
  Guard guard(lock);
  controller->SetJointPositions(positions);
}

common::Time JointControllerThreadsafe::GetLastUpdateTime() const
{
  Guard guard(lock);
  return controller->GetLastUpdateTime();
}

std::map<std::string, JointPtr> JointControllerThreadsafe::GetJoints() const
{
  Guard guard(lock);
  return controller->GetJoints();
}

void JointControllerThreadsafe::SetPositionPID(const std::string& name, const common::PID& pid)
{
  Guard guard(lock);
  controller->SetPositionPID(name, pid);
}

bool JointControllerThreadsafe::SetPositionTarget(const std::string& name, double target)
{
  Guard guard(lock);
  return controller->SetPositionTarget(name, target);
}

void JointControllerThreadsafe::SetVelocityPID(const std::string& name, const common::PID& pid)
{
  Guard guard(lock);
  controller->SetVelocityPID(name, pid);
}

bool JointControllerThreadsafe::SetVelocityTarget(const std::string& name, double target)
{
  Guard guard(lock);
  return controller->SetVelocityTarget(name, target);
}

std::map<std::string, common::PID> JointControllerThreadsafe::GetPositionPIDs() const
{
  Guard guard(lock);
  return controller->GetPositionPIDs();
}

std::map<std::string, common::PID> JointControllerThreadsafe::GetVelocityPIDs() const
{
  Guard guard(lock);
  return controller->GetVelocityPIDs();
}

std::map<std::string, double> JointControllerThreadsafe::GetForces() const
{
  Guard guard(lock);
  return controller->GetForces();
}

// These are the position targets last set, not measured joint angles; a joint without a target has
// no entry.
std::map<std::string, double> JointControllerThreadsafe::GetPositions() const
{
  Guard guard(lock);
  return controller->GetPositions();
}

std::map<std::string, double> JointControllerThreadsafe::GetVelocities() const
{
  Guard guard(lock);
  return controller->GetVelocities();
}

}  // namespace physics
}  // namespace gazebo
