/*
 * Plays trajectory goals on a simulated arm by copying the action server's targets into the
 * model's joint controller on a 1 ms timer. Each tick stores the measured joint states for the
 * server, then applies the current targets while a goal is active, or sets the last target
 * positions once after it ends. The target and state vectors are shared with the server and
 * guarded by valueLock. Load has to find the controller, create the server and seed the targets
 * before it starts the timer, because the tick uses all of them unchecked.
 */
#include "sim_joint_driver/SimMotionServer.h"

#include <cmath>

#include <boost/bind/bind.hpp>
#include <map>
#include <string>

#include <numeric_toolbox/MathFunctions.h>
#include <sim_api_shims/SimApiShimsInline.h>

#include "sim_joint_driver/PluginSupport.h"

namespace gazebo
{

namespace
{

// Velocity targets below this count as zero: the joint is also held at its target position.
const double kZeroVelocity = 1e-4;

// Brings a target into the same angle range that readJointStates uses for the measured positions.
double capped(float angle)
{
  return numeric_toolbox::MathFunctions::capToPI(static_cast<double>(angle));
}
}  // namespace

SimMotionServer::SimMotionServer() : goalWasActive(false)
{
  ROS_INFO("Creating SimMotionServer plugin");
}

SimMotionServer::~SimMotionServer()
{
  // No tick may run and no play thread may use the vectors once they go.
  updateTimer.stop();
  // The tick dereferences the server, the controller and the model, so they are released only
  // after the timer has stopped.
  trajectoryServer.reset();
  jointController.reset();
  nodeHandle.reset();
  model.reset();
}

void SimMotionServer::Load(physics::ModelPtr _model, sdf::ElementPtr sdf)
{
  ROS_INFO("Loading SimMotionServer");
  if (!ros::isInitialized())
  {
    ROS_FATAL("%s", kRosNotInitializedMessage);
    return;
  }
  nodeHandle.reset(new ros::NodeHandle(""));

  // The controller is looked up as a child of the model under a fixed name, so it must already be
  // attached when this runs.
  const std::string childName = physics::JointControllerThreadsafe::UniqueName();
  const physics::BasePtr child = _model->GetChild(childName);
  if (!child)
  {
    ROS_ERROR(
        "Cannot load SimMotionServer if no default JointControllerThreadsafe is set for the "
        "model");
    return;
  }
  // Gives null when a child has the expected name but another class.
  jointController = boost::dynamic_pointer_cast<physics::JointControllerThreadsafe>(child);
  if (!jointController)
  {
    ROS_ERROR_STREAM("Cannot load SimMotionServer if child '" << childName
                                                              << "' is not of class JointControllerThreadsafe");
    return;
  }

  std::string armNamespace, trajectoryNamespace;
  bool armGiven = false, given = false;
  parameterNamespaces(_model->GetName(), sdf, armNamespace, armGiven, trajectoryNamespace, given);
  if (!armGiven)
    ROS_WARN(
        "SimMotionServer: SDF Element 'robot_components_namespace' not defined, so using robot "
        "name as namespace for component names.");
  if (!given)
    ROS_WARN_STREAM(
        "SimMotionServer: SDF Element 'trajectory_param_namespace' not defined, so using "
        "robot components namespace '"
        << armNamespace << "' for trajectory parameters as well.");
  ROS_INFO_STREAM(
      "SimMotionServer: Creating trajectory action server, reading ROS parameters from "
      "namespaces "
      << trajectoryNamespace << " and " << armNamespace);

  // The server works on these four vectors and this lock from here on, so any later access to them
  // in this class takes valueLock.
  trajectoryServer = motion_playback::MotionPlaybackServer::CreateFromParameters(
      trajectoryNamespace, armNamespace, targetPos, targetVel, currentAngles, currentVels, valueLock);
  if (!trajectoryServer)
    return;

  std::vector<std::string> names;
  trajectoryServer->getArmNamesMgr().getJointNames(names, true, "");
  const std::map<std::string, physics::JointPtr> controlled = jointController->GetJoints();
  for (const std::string& name : names)
  {
    const physics::JointPtr joint = _model->GetJoint(name);
    if (!joint)
    {
      ROS_FATAL_STREAM("Joint name " << name << " not found as robot joint");
      trajectoryServer.reset();  // no action server without the timer that applies its targets
      return;
    }
    // Targets are set by scoped name, so a joint must be known to the controller under that name
    // as well as exist in the model.
    if (controlled.find(joint->GetScopedName(false)) == controlled.end())
    {
      ROS_ERROR_STREAM("Joint name " << name << " not found in joint controller joints.");
      trajectoryServer.reset();
      return;
    }
  }

  // Set before readJointStates below, which walks the joints of this model.
  model = _model;
  // The targets start where the arm is: the server sizes them with zeros, and a goal that has just become
  // active has them applied before its play thread writes its first point, which pulled every joint towards
  // 0 for those ticks (a wrist swung by 0.1 rad in force mode).
  {
    boost::lock_guard<boost::mutex> guard(valueLock);
    readJointStates(currentAngles, currentVels);
    targetPos = currentAngles;
  }
  updateTimer.start(*nodeHandle, ros::Duration(0.001),
                    boost::bind(&SimMotionServer::WorldUpdate, this, boost::placeholders::_1));
}

// The defaults chain: the arm namespace falls back to the model name, and the trajectory namespace
// to the arm namespace. For a model "m" with neither element both are "m"; with only
// robot_components_namespace set to "a" both are "a". Load and ServedNames share this, so they
// agree on the namespaces.
void SimMotionServer::parameterNamespaces(const std::string& modelName, const sdf::ElementPtr& sdf, std::string& arm,
                                          bool& armGiven, std::string& trajectory, bool& trajectoryGiven)
{
  arm = pluginElementString(sdf, "robot_components_namespace", modelName, armGiven);
  trajectory = pluginElementString(sdf, "trajectory_param_namespace", arm, trajectoryGiven);
}

// Works from the arguments and the ROS parameters alone, so it needs none of the state that Load
// sets up.
std::vector<std::string> SimMotionServer::ServedNames(const std::string& modelName, const sdf::ElementPtr& sdf) const
{
  if (!ros::isInitialized())
    return std::vector<std::string>();
  std::string armNamespace, trajectoryNamespace;
  bool armGiven, trajectoryGiven;
  parameterNamespaces(modelName, sdf, armNamespace, armGiven, trajectoryNamespace, trajectoryGiven);
  const std::string action = motion_playback::MotionPlaybackServer::ActionTopicFromParameters(trajectoryNamespace);
  return { ros::names::resolve(action) };
}

void SimMotionServer::UpdateChild()
{
  ROS_INFO("UpdateChild()");
}

// Runs as a timer callback. Before the first goal it sets no targets at all. After a goal it sets
// the hold targets once and then leaves the controller alone until the next goal.
void SimMotionServer::WorldUpdate(const ros::TimerEvent& /*event*/)
{
  std::vector<std::string> names;
  trajectoryServer->getArmNamesMgr().getJointNames(names, true, "");
  {
    // Released before the branches below, since both lock this non-recursive mutex again and would
    // deadlock if it were still held.
    boost::lock_guard<boost::mutex> guard(valueLock);
    readJointStates(currentAngles, currentVels);
  }
  if (trajectoryServer->goalActive())
  {
    // Remembered so that the first tick after the goal ends switches to holding. It is cleared
    // only when holdLastTargets succeeds, so a failed hold is tried again on the next tick.
    goalWasActive = true;
    applyGoalTargets(names);
  }
  else if (goalWasActive && holdLastTargets(names))
  {
    goalWasActive = false;
  }
}

bool SimMotionServer::applyGoalTargets(const std::vector<std::string>& names)
{
  // Held across the reset and the whole loop, so code taking the same lock does not find the
  // targets cleared but not yet replaced. The order is the controller lock first, then valueLock,
  // here and in holdLastTargets; keep it the same in both to rule out a deadlock between them.
  boost::unique_lock<boost::recursive_mutex> controllerLock = jointController->GetLock();
  // Without this, a joint that starts moving in velocity mode would keep the position target from
  // when it stood still.
  jointController->Reset();  // only the targets of this tick remain
  for (size_t i = 0; i < names.size(); ++i)
  {
    const physics::JointPtr joint = armJoint(names[i]);
    if (!joint)
      return false;
    const std::string& key = joint->GetScopedName(false);
    const bool positionMode = trajectoryServer->usePositionMode();
    boost::lock_guard<boost::mutex> guard(valueLock);
    if (positionMode)
    {
      if (!jointController->SetPositionTarget(key, capped(targetPos[i])))
        ROS_ERROR_STREAM_ONCE("Could not set position target for "
                              << names[i] << ". Can't control joint. This message is only printed once.");
      continue;
    }
    const double velocity = targetVel[i];
    if (!jointController->SetVelocityTarget(key, velocity))
      ROS_ERROR_STREAM_ONCE("Could not set velocity target for "
                            << names[i] << ". Can't control joint. This message is only printed once.");
    // A target of 0.3 rad/s sets a velocity alone; 0.00005 rad/s also sets the position, because a
    // zero velocity target by itself does not pull a joint back after it drifts.
    if (std::fabs(velocity) < kZeroVelocity && !jointController->SetPositionTarget(key, capped(targetPos[i])))
      ROS_ERROR_STREAM_ONCE("Could not set position target for "
                            << names[i] << ". Can't control joint. This message is only printed once.");
  }
  return true;
}

// Sets position targets whichever mode the goal was played in. The reset has removed its velocity
// targets, so the arm stays at the last target positions.
bool SimMotionServer::holdLastTargets(const std::vector<std::string>& names)
{
  boost::unique_lock<boost::recursive_mutex> controllerLock = jointController->GetLock();
  jointController->Reset();
  for (size_t i = 0; i < names.size(); ++i)
  {
    const physics::JointPtr joint = armJoint(names[i]);
    if (!joint)
      return false;
    boost::lock_guard<boost::mutex> guard(valueLock);
    if (!jointController->SetPositionTarget(joint->GetScopedName(false), capped(targetPos[i])))
      ROS_ERROR_STREAM_ONCE("Could not set position target for "
                            << names[i] << ". Can't control joint. This message is only printed once.");
  }
  return true;
}

physics::JointPtr SimMotionServer::armJoint(const std::string& name) const
{
  const physics::JointPtr joint = model->GetJoint(name);
  if (!joint)
    ROS_FATAL_STREAM("Joint name " << name << " not found as robot joint");
  return joint;
}

// Both vectors are written in place, so a caller passing the shared ones must hold valueLock. A
// joint that is skipped keeps its earlier value, or 0 from the first resize.
void SimMotionServer::readJointStates(std::vector<float>& angles, std::vector<float>& velocities)
{
  const limb_layout_registry::LimbLayoutRegistry& arm = trajectoryServer->getArmNamesMgr();
  const size_t count = static_cast<size_t>(arm.numTotalJoints());
  angles.resize(count, 0.0f);
  velocities.resize(count, 0.0f);
  for (const physics::JointPtr& joint : model->GetJoints())
  {
    const std::string& name = joint->GetName();
    const unsigned int axes = GetDOF(joint);
    const int armNumber = arm.armJointNumber(name);
    const int gripperNumber = arm.gripperJointNumber(name);
    if ((armNumber < 0 && gripperNumber < 0) || axes == 0)
      continue;
    if (axes > 1)
      ROS_WARN_STREAM("SimMotionServer: Only support 1 axis, got " << axes << ". Wil only read first value for joint "
                                                                   << name);
    // Arm joints come first and gripper joints follow: with 6 arm joints, gripper joint 1 goes to
    // slot 7. The loops over the joint names index the targets the same way, and Load copies these
    // angles into targetPos, so the two orders must match.
    const size_t slot = gripperNumber >= 0 ? static_cast<size_t>(arm.numArmJoints() + gripperNumber)
                                           : static_cast<size_t>(armNumber);
    angles[slot] = static_cast<float>(numeric_toolbox::MathFunctions::capToPI(GetPosition(joint, 0)));
    velocities[slot] = static_cast<float>(joint->GetVelocity(0));
  }
}

// False for every joint while there is no trajectory server.
bool SimMotionServer::isGripper(const physics::JointPtr& joint) const
{
  return trajectoryServer && isGripperJoint(trajectoryServer->getArmNamesMgr(), joint);
}

}  // namespace gazebo

GZ_REGISTER_MODEL_PLUGIN(gazebo::SimMotionServer)
