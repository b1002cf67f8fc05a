#include "sim_joint_driver/SimJointCommandSink.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "sim_joint_driver/PluginSupport.h"

namespace gazebo
{

namespace
{

// A commanded value this close to the current target leaves the target as it is.
const double kPositionTolerance = 1e-6;
const double kVelocityTolerance = 1e-3;

double targetOf(const std::map<std::string, double>& targets, const std::string& key)
{
  const auto entry = targets.find(key);
  return entry == targets.end() ? 0.0 : entry->second;
}
}  // namespace

SimJointCommandSink::SimJointCommandSink() : commandTopic("/joint_control")
{
  ROS_INFO("Creating SimJointCommandSink plugin");
  if (!ros::isInitialized())
    return;
  nodeHandle.reset(new ros::NodeHandle(""));
  nodeHandle->getParam("joint_state_control_topic", commandTopic);
  ROS_INFO_STREAM("SimJointCommandSink subscription topic: " << commandTopic);
}

SimJointCommandSink::~SimJointCommandSink()
{
  nodeHandle.reset();
  subscriber.shutdown();
  jointController.reset();
  armDescription.reset();
  model.reset();
}

void SimJointCommandSink::Load(physics::ModelPtr _model, sdf::ElementPtr sdf)
{
  if (!ros::isInitialized())
  {
    ROS_FATAL("%s", kRosNotInitializedMessage);
    return;
  }
  armDescription = loadArmDescription("SimJointCommandSink", _model, sdf);
  if (!armDescription)
    return;

  const std::string childName = physics::JointControllerThreadsafe::UniqueName();
  const physics::BasePtr child = _model->GetChild(childName);
  if (!child)
  {
    ROS_ERROR(
        "Cannot load SimJointCommandSink if no default JointControllerThreadsafe is set for "
        "the model");
    return;
  }
  jointController = boost::dynamic_pointer_cast<physics::JointControllerThreadsafe>(child);
  if (!jointController)
  {
    ROS_ERROR_STREAM("Cannot load SimJointCommandSink if child '" << childName
                                                                  << "' is not of class JointControllerThreadsafe");
    return;
  }

  std::vector<std::string> names;
  armDescription->getJointNames(names, true, "");
  const std::map<std::string, physics::JointPtr> controlled = jointController->GetJoints();
  for (const auto& entry : controlled)
    ROS_INFO_STREAM("Gazebo joint: '" << entry.second->GetName() << "' is registered as '" << entry.first << "'");
  for (const std::string& name : names)
  {
    const physics::JointPtr joint = _model->GetJoint(name);
    if (!joint)
    {
      ROS_FATAL_STREAM("Joint name " << name << " not found as robot joint");
      return;
    }
    if (controlled.find(joint->GetScopedName(false)) == controlled.end())
    {
      ROS_ERROR_STREAM("Joint name " << name << " not found in joint controller joints");
      return;
    }
  }

  model = _model;
  subscriber = nodeHandle->subscribe(commandTopic, 1, &SimJointCommandSink::JointStateCallback, this);
}

void SimJointCommandSink::UpdateChild()
{
  ROS_INFO("UpdateChild()");
}

void SimJointCommandSink::JointStateCallback(sensor_msgs::JointStateConstPtr msg)
{
  const size_t n = std::min(msg->name.size(), std::max(msg->position.size(), msg->velocity.size()));
  if (n == 0)
  {
    ROS_ERROR("SimJointCommandSink: Must at least provide one position or velocity");
    return;
  }

  boost::unique_lock<boost::recursive_mutex> lock = jointController->GetLock();
  // Every entry compares against the targets as they were before the message.
  const std::map<std::string, double> positions = jointController->GetPositions();
  const std::map<std::string, double> velocities = jointController->GetVelocities();
  const std::map<std::string, physics::JointPtr> joints = jointController->GetJoints();

  for (size_t i = 0; i < n; ++i)
  {
    const physics::JointPtr joint = model->GetJoint(msg->name[i]);
    if (!joint)
    {
      ROS_ERROR_STREAM("Joint name " << msg->name[i] << " not found as robot joint");
      continue;
    }
    const std::string key = joint->GetScopedName(false);
    if (joints.find(key) == joints.end())
      continue;

    const bool hasPosition = i < msg->position.size();
    if (hasPosition)
    {
      const double p = msg->position[i];
      const double t = targetOf(positions, key);
      jointController->SetPositionTarget(key, std::fabs(t - p) > kPositionTolerance ? p : t);
      jointController->SetVelocityTarget(key, 0.0);
    }
    if (i < msg->velocity.size())
    {
      const double v = msg->velocity[i];
      const bool zero = std::fabs(v) < kVelocityTolerance;
      if (!hasPosition && zero)
      {
        ROS_ERROR_STREAM("If you specify 0 velocity for joint "
                         << key
                         << ", you also have to specify a position for the joint to "
                            "remain at");
        continue;
      }
      jointController->SetPositionTarget(key, hasPosition ? msg->position[i] : 0.0);
      const double cv = targetOf(velocities, key);
      jointController->SetVelocityTarget(key, std::fabs(cv - v) > kVelocityTolerance ? v : cv);
    }
  }
}

bool SimJointCommandSink::isGripper(const physics::JointPtr& joint) const
{
  return armDescription && isGripperJoint(*armDescription, joint);
}

}  // namespace gazebo

GZ_REGISTER_MODEL_PLUGIN(gazebo::SimJointCommandSink)
