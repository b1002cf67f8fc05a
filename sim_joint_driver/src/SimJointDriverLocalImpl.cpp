/*
 * Moves a model's joints toward the targets in its joint controller, one step per call of
 * UpdateJoints. A step copies the target maps, reduces them to the maintained joints, runs the
 * PIDs for positions and then for velocities, and only when both passes succeed applies the
 * resulting commands to the joints. The velocity pass comes second because a non-zero velocity
 * target takes precedence over a position target. One flag, read at construction, decides whether
 * commands are velocities or forces, and the gains, the calculation and the application all follow
 * it. PID state lives in the controller and is written back after each update.
 */
#include "sim_joint_driver/SimJointDriverLocalImpl.h"

#include <algorithm>
#include <cmath>

#include <boost/any.hpp>
#include <boost/thread/mutex.hpp>
#include <gazebo/common/Console.hh>
#include <numeric_toolbox/MathFunctions.h>
#include <ros/ros.h>
#include <sim_api_shims/SimApiShimsInline.h>

namespace gazebo
{

namespace
{

// Velocity targets at most this large count as zero.
const double kZeroVelocity = 1e-4;
const double kTwoPi = 6.283185307179586;
}  // namespace

// If ROS is not initialized, the parameter is not read and velocities are used.
SimJointDriverLocalImpl::SimJointDriverLocalImpl() : lastUpdateTime(0, 0), useSetVelocity(true)
{
  common::Console::SetQuiet(false);
  ROS_INFO("Creating SimJointDriverLocalImpl plugin");
  if (ros::isInitialized())
  {
    ros::NodeHandle node("");
    node.param("gazebo_use_set_velocity", useSetVelocity, true);
    ROS_INFO_STREAM("Gazebo using SetVelocity(): " << useSetVelocity);
  }
}

SimJointDriverLocalImpl::~SimJointDriverLocalImpl() = default;

bool SimJointDriverLocalImpl::SetVelocity() const
{
  return useSetVelocity;
}

// Constant here, so velocityCommands takes its PID branch.
bool SimJointDriverLocalImpl::DisableGravity() const
{
  return false;
}

bool SimJointDriverLocalImpl::UseForce() const
{
  return !SetVelocity();
}

// The two sets differ because the PID output is a force in one mode and a joint velocity in the
// other.
void SimJointDriverLocalImpl::GetDefaultPosGains(float& p, float& i, float& d) const
{
  if (UseForce())
  {
    p = 100;
    i = 0.01;
    d = 5;
  }
  else
  {
    p = 15;
    i = 2;
    d = 0.1;
  }
}

void SimJointDriverLocalImpl::GetDefaultVelGains(float& p, float& i, float& d) const
{
  if (UseForce())
  {
    p = 80;
    i = 0;
    d = 0.001;
  }
  else
  {
    p = 0.1;
    i = 0.01;
    d = 0;
  }
}

void SimJointDriverLocalImpl::tested() const
{
}

// Returns false when the step was skipped or failed. The last update time then stays as it was, so
// the next dt covers the lost time as well: a failure at 1.001 s after an update at 1.000 s gives
// dt = 0.002 s at 1.002 s.
bool SimJointDriverLocalImpl::UpdateJoints()
{
  // Shared by every instance in the process: a step that finds another one running is skipped.
  static boost::mutex updateMutex;
  // Tries the lock without waiting, so a busy instance costs this one a step but does not block
  // the simulation thread.
  boost::unique_lock<boost::mutex> updateLock(updateMutex, boost::try_to_lock);
  if (!updateLock.owns_lock())
  {
    ROS_WARN(
        "Other thread is just updating the joints, your SimJointDriverLocalImpl::UpdateJoints() may be "
        "too slow");
    return false;
  }
  if (!model)
  {
    ROS_ERROR("Cannot update SimJointDriverLocalImpl if no model is set");
    return false;
  }
  if (!jointController)
  {
    ROS_ERROR("Cannot load SimJointDriverLocalImpl if no default JointController is set for the model");
    return false;
  }

  const common::Time now = GetSimTime(model->GetWorld());
  const common::Time dt = now - lastUpdateTime;
  // Simulation time can stand still or jump back, as on a world reset: going from 12.5 s to 0
  // gives dt = -12.5 s, which the PIDs cannot use. The new time becomes the baseline and the call
  // counts as success.
  if (dt <= common::Time(0, 0))
  {
    lastUpdateTime = now;
    return true;
  }

  // Held to the end of the step, so targets cannot change between reading them and writing the PID
  // state back.
  boost::unique_lock<boost::recursive_mutex> controllerLock = jointController->GetLock();
  std::map<std::string, double> forces = jointController->GetForces();
  std::map<std::string, double> positions = jointController->GetPositions();
  std::map<std::string, double> velocities = jointController->GetVelocities();
  const std::map<std::string, physics::JointPtr> joints = jointController->GetJoints();
  const std::vector<const std::string*>& keys = maintainedKeys();
  // Works on the local copies; the controller keeps its targets for the other joints.
  KeepMaintainedJoints(forces, keys);
  KeepMaintainedJoints(positions, keys);
  KeepMaintainedJoints(velocities, keys);

  commands.clear();
  // An empty map skips its pass, so a model without velocity targets needs no velocity
  // controllers.
  if (!positions.empty() && !positionCommands(positions, joints, dt))
    return false;
  if (!velocities.empty() && !velocityCommands(velocities, positions, joints, dt))
    return false;
  // Force targets are reported once and do not make the step fail.
  if (!forces.empty())
    ROS_ERROR_ONCE(
        "Setting forces is not implemented yet. Ignoring force settings. This message will only be "
        "printed once.");
  if (!applyCommands())
    return false;

  lastUpdateTime = GetSimTime(model->GetWorld());
  return true;
}

// Resolved on the first step and reused afterwards, which saves the name lookup on every step;
// armDescription and model must be set by then.
const std::vector<const std::string*>& SimJointDriverLocalImpl::maintainedKeys()
{
  // The arm description and the model's joints stay as Load found them.
  if (!maintainedJointsResolved)
  {
    std::vector<std::string> names;
    armDescription->getJointNames(names, true, "");
    maintainedJointKeys = MaintainedJointKeys(names, model);
    maintainedJointsResolved = true;
  }
  return maintainedJointKeys;
}

void SimJointDriverLocalImpl::setCommand(const std::string& joint, double value, bool replace)
{
  for (Command& command : commands)
  {
    if (*command.joint == joint)
    {
      if (replace)
        command.value = value;
      return;
    }
  }
  commands.push_back(Command{ &joint, value });
}

// Runs the position PID of each target. The first target without a joint or a PID ends the whole
// step, and since commands are applied only later, no joint is moved by it.
bool SimJointDriverLocalImpl::positionCommands(const std::map<std::string, double>& targets,
                                               const std::map<std::string, physics::JointPtr>& joints,
                                               const common::Time& dt)
{
  std::map<std::string, common::PID> pids = jointController->GetPositionPIDs();
  for (const auto& target : targets)
  {
    const auto joint = joints.find(target.first);
    if (joint == joints.end())
    {
      ROS_ERROR_STREAM("Could not find joint " << target.first << " in joint controllers map");
      return false;
    }
    const auto pid = pids.find(target.first);
    if (pid == pids.end())
    {
      ROS_ERROR_STREAM_ONCE("No position PID controller found for "
                            << target.first << ". Can't control joint. This message is only printed once.");
      return false;
    }
    const double command = UpdateToPosition(joint->second, target.second, pid->second, dt);
    setCommand(joint->second->GetName(), command, false);
    // The map of PIDs is a copy; without writing back, the integral and the last error would be
    // lost after each step.
    jointController->SetPositionPID(target.first, pid->second);
  }
  return true;
}

// Adds the velocity targets to what the position pass produced. A joint with a velocity near zero
// keeps its position command, which is how the zero velocity that SimJointCommandSink sets along
// with a position leaves that position in charge.
bool SimJointDriverLocalImpl::velocityCommands(const std::map<std::string, double>& targets,
                                               const std::map<std::string, double>& positionTargets,
                                               const std::map<std::string, physics::JointPtr>& joints,
                                               const common::Time& dt)
{
  // A single velocity target is enough to fail the step here, whatever position targets there are.
  if (!velocityControllersLoaded())
  {
    ROS_ERROR_STREAM_ONCE("No velocity controllers loaded. "
                          << ". Can't control joints. This message is only printed once.");
    return false;
  }
  std::map<std::string, common::PID> pids = jointController->GetVelocityPIDs();
  for (const auto& target : targets)
  {
    const std::string& key = target.first;
    const auto jointEntry = joints.find(key);
    if (jointEntry == joints.end())
    {
      ROS_ERROR_STREAM("Could not find joint " << key << " in joint controllers map");
      return false;
    }
    const physics::JointPtr& joint = jointEntry->second;
    const double v = target.second;
    // The capped value, not the raw target, feeds the PID and decides below whether the velocity
    // counts as zero.
    const double tv = capTargetVel(joint, v, false, 0, 0.001);
    const double current = joint->GetVelocity(0);
    const auto pid = pids.find(key);
    if (pid == pids.end())
    {
      ROS_ERROR_STREAM_ONCE("No velocity PID controller found for "
                            << key << ". Can't control joint. This message is only printed once.");
      return false;
    }
    // The error is current minus target, because the simulator's PID negates its terms. At 0.3
    // with target 0.5 the error is -0.2, and a proportional gain of 0.1 contributes +0.02.
    const double out = pid->second.Update(current - tv, dt);

    if (DisableGravity())
    {
      if (UseForce())
      {
        ROS_ERROR_STREAM_ONCE("SimJointDriverLocalImpl does not support disabled "
                              << "gravity and use of Joint::SetForce() yet. This message is "
                                 "printed only once.");
        return false;
      }
      if (std::fabs(tv) > kZeroVelocity)
        ROS_INFO_STREAM("DisableGrav: Velocity for " << joint->GetName() << ": curr=" << current << ", target=" << tv
                                                     << " in orig map " << v);
      setCommand(joint->GetName(), tv, true);
    }
    else
    {
      // In force mode the PID output is the command itself. In velocity mode it only corrects the
      // target, 0.5 + 0.02 = 0.52 in the case above, and the sum is capped again because the
      // correction may exceed the limit.
      const double command = UseForce() ? out : capTargetVel(joint, tv + out, false, 0, 0.001);
      if (std::fabs(tv) > kZeroVelocity)
      {
        setCommand(joint->GetName(), command, true);
      }
      else if (positionTargets.find(key) == positionTargets.end())
      {
        ROS_WARN_STREAM_ONCE("Velocity specified as 0 ("
                             << tv << ") for joint " << key
                             << ". If you specify a zero velocity, you should also specify a"
                             << " position target at which to keep the arm. "
                             << " Will now use the joint's current position to keep."
                             << " This should work, but it is inefficient. "
                             << " This message is printed only once.");
        std::map<std::string, common::PID> positionPids = jointController->GetPositionPIDs();
        // Unlike in positionCommands, a missing position PID is no failure here: the lookup
        // creates a default one, which is then stored in the controller.
        common::PID& positionPid = positionPids[key];
        setCommand(joint->GetName(), UpdateToPosition(joint, GetPosition(joint, 0), positionPid, dt), true);
        jointController->SetPositionPID(key, positionPid);
      }
      // Otherwise the position command of this joint stays.
    }
    jointController->SetVelocityPID(key, pid->second);
  }
  return true;
}

bool SimJointDriverLocalImpl::applyCommands()
{
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return *a.joint < *b.joint; });
  for (const Command& command : commands)
  {
    const physics::JointPtr joint = model->GetJoint(*command.joint);
    if (!joint)
    {
      ROS_ERROR_STREAM("Could not find joint " << *command.joint << " in model joints");
      return false;
    }
    // The same flag chose how the values were computed, so each is applied as the quantity it
    // stands for.
    if (SetVelocity())
    {
      // The simulator warns about "vel" on some engines; it is needed all the same.
      common::Console::SetQuiet(true);
      joint->SetParam("vel", 0, boost::any(command.value));
      // Quiet mode affects the whole process, so it is kept to this one call.
      common::Console::SetQuiet(false);
      joint->SetVelocity(0, command.value);
    }
    else
    {
      joint->SetForce(0, command.value);
    }
  }
  return true;
}

// Signed distance from target to current position, in the sign the PID expects. A joint with a
// limit beyond a full turn, such as an unlimited one, is measured as an angle. Any other uses the
// plain difference, since the short way round could cross a limit: at 2.9 with t = -2.9 it is 5.8,
// back through zero.
double SimJointDriverLocalImpl::DistToPosition(const physics::JointPtr& joint, double target) const
{
  const double current = GetPosition(joint, 0);
  const double lower = GetLowerLimit(joint, 0);
  const double upper = GetUpperLimit(joint, 0);
  const double t = numeric_toolbox::MathFunctions::limitsToTwoPI(target, lower, upper);
  if (std::fabs(upper) > kTwoPi || std::fabs(lower) > kTwoPi)
    return numeric_toolbox::MathFunctions::angleDistance(t, current);
  return current - t;
}

// The PID output is a joint velocity here and is capped as such before use.
double SimJointDriverLocalImpl::UpdateVelocityToPosition(const physics::JointPtr& joint, double target,
                                                         common::PID& pid, const common::Time& dt) const
{
  const float out = static_cast<float>(pid.Update(DistToPosition(joint, target), dt));
  return capTargetVel(joint, out, false, 0, 0.001);
}

double SimJointDriverLocalImpl::UpdateForceToPosition(const physics::JointPtr& joint, double target,
                                                      common::PID& pid, const common::Time& dt) const
{
  const float out = static_cast<float>(pid.Update(DistToPosition(joint, target), dt));
  return capTargetForce(joint, out, false);
}

// Advances the PID by dt, so it should run once per joint and step; a second call would integrate
// the same interval again.
double SimJointDriverLocalImpl::UpdateToPosition(const physics::JointPtr& joint, double target, common::PID& pid,
                                                 const common::Time& dt) const
{
  return UseForce() ? UpdateForceToPosition(joint, target, pid, dt) : UpdateVelocityToPosition(joint, target, pid, dt);
}

}  // namespace gazebo
