/*
 * Loads a PID controller for the arm and gripper joints of a model and steps it at the start of
 * each world update. Load obtains the arm description, binds or creates the shared controller,
 * then gives each joint its limits, gains and starting target, and connects the update callback
 * near its end. WorldUpdate calls the virtual UpdateJoints, which in this class supports force
 * mode only; a subclass changes the drive mode and defaults through UseForce, DisableGravity and
 * the GetDefault methods. capTargetVel and capTargetForce bound a command by the limits that Load
 * set on the joint.
 */
#include "sim_joint_driver/SimJointDriver.h"

#include <cmath>
#include <vector>

#include <boost/any.hpp>
#include <boost/bind/bind.hpp>
#include <gazebo/common/Events.hh>
#include <numeric_toolbox/MathFunctions.h>
#include <sim_api_shims/SimApiShimsInline.h>

#include "sim_joint_driver/PluginSupport.h"

namespace gazebo
{

namespace
{

// Within this distance of a limit, or past it, motion further into it is stopped.
const double kLimitMargin = 0.01;

/// r limited to [-bound, bound], and 0 when it pushes a joint near or past a limit into it.
float capToLimits(float r, float bound, double current, double lower, double upper)
{
  // The bound must not be negative: -1 would turn every r into 1 at this point. The two tests
  // after it stop only motion into a limit: at 1.565 with an upper limit of 1.57, r = 0.1 becomes
  // 0, but -0.1, away from that limit, passes.
  r = std::min(r, bound);
  r = std::max(r, -bound);
  if (current - lower < kLimitMargin && r < 0)
    r = 0;
  if (upper - current < kLimitMargin && r > 0)
    r = 0;
  return r;
}
}  // namespace

SimJointDriver::SimJointDriver() : velocityControllersAreLoaded(false)
{
  ROS_INFO("Creating SimJointDriver plugin");
}

SimJointDriver::~SimJointDriver()
{
  nodeHandle.reset();
  updateConnection.reset();
  jointController.reset();
  armDescription.reset();
  model.reset();
}

void SimJointDriver::Load(physics::ModelPtr _model, sdf::ElementPtr sdf)
{
  ROS_INFO("Loading SimJointDriver");
  if (!ros::isInitialized())
  {
    ROS_FATAL("%s", kRosNotInitializedMessage);
    return;
  }
  nodeHandle.reset(new ros::NodeHandle(""));

  armDescription = loadArmDescription("SimJointDriver", _model, sdf);
  if (!armDescription)
    return;
  ROS_INFO("SimJointDriver: Arm component parameters loaded.");

  bool loadVelocityControllers = true;
  nodeHandle->param("gazebo/load_velocity_controllers", loadVelocityControllers, true);
  ROS_INFO_STREAM("Set to load velocity controlers: " << loadVelocityControllers);

  if (!bindController(_model))
    return;

  std::vector<std::string> joints;
  // The index split further down relies on the arm joints coming first in this list, followed by
  // the gripper joints.
  armDescription->getJointNames(joints, true, "");
  const std::vector<float>& armInit = armDescription->getArmJointsInitPose();
  const std::vector<float>& gripperInit = armDescription->getGripperJointsInitPose();
  const size_t numArm = static_cast<size_t>(armDescription->numArmJoints());

  for (size_t i = 0; i < joints.size(); ++i)
  {
    const std::string& name = joints[i];
    physics::JointPtr joint = _model->GetJoint(name);
    if (!joint)
    {
      ROS_FATAL_STREAM("Joint name " << name << " not found as robot joint");
      return;
    }
    if (GetDOF(joint) != 1)
    {
      ROS_FATAL("SimJointDriver: joints must have exactly one axis");
      return;
    }
    // The controller knows a joint only from here on; setting gains or a target by key before this
    // would find no joint.
    jointController->AddJoint(joint);

    float maxForce = 0;
    float maxVel = 0;
    GetMaxVals(name, maxForce, maxVel);
    // capTargetForce and capTargetVel read these two limits back from the joint.
    joint->SetEffortLimit(0, maxForce);
    joint->SetVelocityLimit(0, maxVel);
    if (!UseForce())
    {
      ROS_INFO("Setting fmax prints a warning/error but it somehow still is required...");
      // In ODE, fmax is the greatest force the joint motor may use to reach its set velocity, so
      // it takes the force limit.
      joint->SetParam("fmax", 0, boost::any(maxForce));
    }
    if (DisableGravity() && joint->GetChild())
    {
      ROS_INFO_STREAM("Disable gravity for link " << joint->GetChild()->GetName());
      joint->GetChild()->SetGravityMode(false);
    }

    // The PID output is a force or a velocity depending on the mode, so its range follows: a
    // maxVel of 0.1 in velocity mode gives commands within [-0.1, 0.1].
    const double limit = UseForce() ? maxForce : maxVel;
    const std::string key = joint->GetScopedName(false);
    float p = 0, iGain = 0, d = 0;
    GetPosGains(name, p, iGain, d);
    jointController->SetPositionPID(key, common::PID(p, iGain, d, 0, 0, limit, -limit));
    if (loadVelocityControllers)
    {
      GetVelGains(name, p, iGain, d);
      jointController->SetVelocityPID(key, common::PID(p, iGain, d, 0, 0, limit, -limit));
    }

    // A joint without an initial position in the description is held where it is.
    const std::vector<float>& initList = i < numArm ? armInit : gripperInit;
    // With 6 arm joints, i = 7 reads gripperInit[1].
    const size_t initIndex = i < numArm ? i : i - numArm;
    double position = GetPosition(joint, 0);
    if (initIndex < initList.size())
    {
      position = numeric_toolbox::MathFunctions::capToPI(initList[initIndex]);
      const double upper = GetUpperLimit(joint, 0);
      const double lower = GetLowerLimit(joint, 0);
      // A starting value outside the limits is pulled to the nearer one: 2.0 with an upper limit
      // of 1.57 starts at 1.57.
      if (position > upper)
        position = upper;
      if (position < lower)
        position = lower;
      // The joint is placed at the position that also becomes its target below, so the PID starts
      // without an error to correct.
      jointController->SetJointPosition(key, position, 0);
    }
    else
    {
      ROS_WARN_STREAM("SimJointDriver: no initial position for joint " << name << ", holding it where it is");
    }
    if (!jointController->SetPositionTarget(key, position))
      ROS_ERROR_STREAM("Could not set position target for " << name);
  }

  model = _model;
  // Connected only after all joints are set up, so that an early return above leaves no update
  // running on a half-configured controller.
  updateConnection = event::Events::ConnectWorldUpdateBegin(boost::bind(&SimJointDriver::WorldUpdate, this));
  velocityControllersAreLoaded = loadVelocityControllers;
  ROS_INFO("SimJointDriver loaded.");
}

bool SimJointDriver::bindController(physics::ModelPtr& _model)
{
  const std::string childName = physics::JointControllerThreadsafe::UniqueName();
  physics::BasePtr child = _model->GetChild(childName);
  // A controller that another plugin has already added is shared, not replaced, so targets set by
  // others reach the same object.
  if (child)
  {
    jointController = boost::dynamic_pointer_cast<physics::JointControllerThreadsafe>(child);
    if (!jointController)
    {
      ROS_ERROR_STREAM("Cannot load SimJointDriver if child '" << childName
                                                               << "' is not of class JointControllerThreadsafe");
      return false;
    }
    for (const auto& entry : jointController->GetJoints())
      ROS_INFO_STREAM("Gazebo joint: '" << entry.second->GetName() << "' is registered as '" << entry.first << "'");
    return true;
  }
  if (!_model->GetJointController())
  {
    ROS_ERROR("Cannot load SimJointDriver if no default JointController is set for the model");
    return false;
  }
  // The model's own controller is only tested for existence. Gazebo steps that one itself, so a
  // separate one is created to be stepped through this plugin.
  physics::JointControllerPtr controller(new physics::JointController(_model));
  jointController.reset(new physics::JointControllerThreadsafe(_model, controller));
  // As a child of the model the wrapper can be found by its fixed name, which is how
  // SimJointCommandSink gets it.
  _model->AddChild(jointController);
  return true;
}

void SimJointDriver::UpdateChild()
{
  ROS_INFO("UpdateChild()");
}

bool SimJointDriver::DisableGravity() const
{
  return false;
}

bool SimJointDriver::UseForce() const
{
  return true;
}

void SimJointDriver::GetDefaultPosGains(float& p, float& i, float& d) const
{
  p = 200;
  i = 10;
  d = 1;
}

void SimJointDriver::GetDefaultVelGains(float& p, float& i, float& d) const
{
  p = 10000;
  i = 100;
  d = 0;
}

void SimJointDriver::GetDefaultMaxVals(float& maxForce, float& maxVel) const
{
  maxForce = 1;
  maxVel = 0.1;
}

void SimJointDriver::WorldUpdate()
{
  // A failure that persists would otherwise print a line every physics step.
  if (!UpdateJoints())
    ROS_ERROR_THROTTLE(1.0, "Cannot update SimJointDriver");
}

bool SimJointDriver::UpdateJoints()
{
  // Driving by velocity needs an UpdateJoints of the subclass's own, as the controller step below
  // applies its output as forces.
  if (!UseForce())
  {
    ROS_FATAL("Cannot use the base class SimJointDriver in velocity mode. Always force is used.");
    return false;
  }
  if (!model)
  {
    ROS_ERROR("Cannot update SimJointDriver if no model is set");
    return false;
  }
  if (!jointController)
  {
    ROS_ERROR("Cannot load SimJointDriver if no default JointController is set for the model");
    return false;
  }
  jointController->Update();
  return true;
}

double SimJointDriver::capTargetVel(physics::JointPtr joint, float velocity, bool useTargetPos, float targetPos,
                                    float tolerance) const
{
  if (!joint)
  {
    ROS_FATAL("Passing NULL joint!");
    return velocity;
  }
  float r = velocity;
  const float vmax = std::fabs(static_cast<float>(joint->GetVelocityLimit(0)));
  const double current = GetPosition(joint, 0);
  if (useTargetPos)
  {
    const float target = numeric_toolbox::MathFunctions::capToPI(targetPos);
    const double distance =
        numeric_toolbox::MathFunctions::capToPI(target - numeric_toolbox::MathFunctions::capToPI(current));
    // Close enough to the target, the joint is stopped: target 0.50, position 0.47 and tolerance
    // 0.05 give 0. A tolerance of 0 never triggers this.
    if (tolerance > std::fabs(distance))
      r = 0;
  }
  return capToLimits(r, vmax, current, GetLowerLimit(joint, 0), GetUpperLimit(joint, 0));
}

double SimJointDriver::capTargetForce(physics::JointPtr joint, float force, bool /*unused*/) const
{
  if (!joint)
  {
    ROS_FATAL("Passing NULL joint!");
    return force;
  }
  const float fmax = std::fabs(static_cast<float>(joint->GetEffortLimit(0)));
  return capToLimits(force, fmax, GetPosition(joint, 0), GetLowerLimit(joint, 0), GetUpperLimit(joint, 0));
}

void SimJointDriver::GetPosGains(const std::string& jointName, float& p, float& i, float& d) const
{
  // Defaults go in first, so the outputs are set even for a joint the description does not know;
  // that case is logged but does not stop Load.
  GetDefaultPosGains(p, i, d);
  if (!armDescription->GetPosGains(jointName, p, i, d))
    ROS_ERROR_STREAM("SimJointDriver::GetPosGains: Joint " << jointName << " not maintained by the joint manager");
}

void SimJointDriver::GetVelGains(const std::string& jointName, float& p, float& i, float& d) const
{
  GetDefaultVelGains(p, i, d);
  if (!armDescription->GetVelGains(jointName, p, i, d))
    ROS_ERROR_STREAM("SimJointDriver::GetVelGains: Joint " << jointName << " not maintained by the joint manager");
}

void SimJointDriver::GetMaxVals(const std::string& jointName, float& maxForce, float& maxVel) const
{
  GetDefaultMaxVals(maxForce, maxVel);
  if (!armDescription->GetMaxVals(jointName, maxForce, maxVel))
    ROS_ERROR_STREAM("SimJointDriver::GetMaxVals: Joint " << jointName << " not maintained by the joint manager");
}

bool SimJointDriver::velocityControllersLoaded() const
{
  return velocityControllersAreLoaded;
}

bool SimJointDriver::isGripper(const physics::JointPtr& joint) const
{
  return armDescription && isGripperJoint(*armDescription, joint);
}

}  // namespace gazebo
