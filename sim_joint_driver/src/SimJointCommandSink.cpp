/*
 * Turns joint commands from a ROS topic into position and velocity targets of the model's shared
 * joint controller. The subscriber callback only queues the serialized message; a thread started
 * by Load takes messages from the queue, deserializes them, resolves them to one command per joint
 * and sets the targets under the controller's lock. Load needs the controller to be a child of the
 * model already, and fills the joint tables before thread and subscription start, so the thread
 * reads them without a lock. Destruction goes the other way: subscription, queue, thread, then the
 * shared pointers.
 */
#include "sim_joint_driver/SimJointCommandSink.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <malloc.h>
#include <map>
#include <sstream>
#include <vector>

#include <sim_api_shims/SimApiShimsInline.h>

#include "sim_joint_driver/PluginSupport.h"

namespace gazebo
{

namespace
{

// A commanded value this close to the current target leaves the target as it is.
const double kPositionTolerance = 1e-6;
// Also the border below which a velocity without a position counts as zero and is refused.
const double kVelocityTolerance = 1e-3;

// A limit farther out than this stands for none (the simulator's unlimited joints have 1e16).
const double kFarthestLimit = 1e4;

// Seconds between two ERROR lines of refused or dropped commands.
const double kRefusalLogPeriod = 1.0;

// Bytes of commands applied after which an empty queue hands the freed heap back.
const size_t kTrimAfterBytes = 16 << 20;

// Of the names that are no joints of the model, the report shows this many, each cut to a length.
const size_t kReportedUnknownNames = 5;
const size_t kReportedNameLength = 64;

// A joint without a target counts as having target 0.
double targetOf(const std::map<std::string, double>& targets, const std::string& key)
{
  const auto entry = targets.find(key);
  return entry == targets.end() ? 0.0 : entry->second;
}

// Refuses NaN and infinities, and also finite doubles such as 1e39 that a float cannot hold.
bool isFloat(double value)
{
  return std::isfinite(value) && std::fabs(value) <= FLT_MAX;
}

/// The names that are no joints of the model: counted, the first few kept for the report.
class UnknownNames
{
public:
  // Every occurrence counts, repeated names included, but only the first few are stored, so a
  // message full of unknown names costs little memory here.
  void add(const std::string& name)
  {
    if (count_++ < kReportedUnknownNames)
      first_.push_back(name.size() > kReportedNameLength ? name.substr(0, kReportedNameLength) + "..." : name);
  }

  // With 7 unknown names the line gives the count 7, lists five and ends in an ellipsis; with
  // none, nothing is logged.
  void report() const
  {
    if (count_ == 1)
    {
      ROS_ERROR_STREAM("Joint name " << first_[0] << " not found as robot joint");
    }
    else if (count_ > 1)
    {
      std::ostringstream names;
      for (size_t i = 0; i < first_.size(); ++i)
        names << (i ? ", " : "") << first_[i];
      ROS_ERROR_STREAM(count_ << " joint names not found as robot joints, the first: " << names.str()
                              << (count_ > first_.size() ? ", ..." : ""));
    }
  }

private:
  size_t count_ = 0;
  std::vector<std::string> first_;
};
}  // namespace

// Without an initialized ROS the node handle stays empty; Load then gives up and ServedNames
// returns no names.
SimJointCommandSink::SimJointCommandSink() : commandTopic("/joint_control")
{
  ROS_INFO("Creating SimJointCommandSink plugin");
  if (!ros::isInitialized())
    return;
  nodeHandle.reset(new ros::NodeHandle(""));
  nodeHandle->getParam("joint_state_control_topic", commandTopic);
  ROS_INFO_STREAM("SimJointCommandSink subscription topic: " << commandTopic);
}

// The order matters: the subscription ends first so that no more commands come in, then stop wakes
// the thread out of pop, and only after the join are the pointers it uses released. If Load
// returned early there is no thread to join.
SimJointCommandSink::~SimJointCommandSink()
{
  subscriber.shutdown();
  commands.stop();
  if (applier.joinable())
    applier.join();
  nodeHandle.reset();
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

  // The controller is found by its name among the model's children, so whatever adds it has to run
  // before this.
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
    // The controller registers joints by scoped name, such as "robot::elbow", while the arm
    // description and the messages use the plain "elbow". One arm joint missing from the
    // controller ends loading before the subscription exists.
    if (controlled.find(joint->GetScopedName(false)) == controlled.end())
    {
      ROS_ERROR_STREAM("Joint name " << name << " not found in joint controller joints");
      return;
    }
  }

  // As the PID joint control plugin reads it: without velocity controllers
  // every velocity target makes its steps fail.
  bool velocityControlled = true;
  nodeHandle->param("gazebo/load_velocity_controllers", velocityControlled, true);
  for (const auto& entry : controlled)
  {
    const physics::JointPtr& joint = entry.second;
    // Indexed by the plain name for lookup from messages, with the controller's own key kept
    // alongside for setting targets. The limits are read once here, so later changes to them are
    // not seen by holdPosition.
    controlledJoints[joint->GetName()] =
        ControlledJoint{ entry.first, joint, velocityControlled, GetLowerLimit(joint, 0), GetUpperLimit(joint, 0) };
  }
  // Lets resolve tell a joint the controller does not hold, which is skipped silently, from a name
  // the model does not know, which is reported.
  for (const physics::JointPtr& joint : _model->GetJoints())
    modelJoints.insert(joint->GetName());

  model = _model;
  // Started only now that the controller and both joint tables are complete, since the thread uses
  // them as soon as a command arrives.
  applier = std::thread(&SimJointCommandSink::applyCommands, this);
  subscriber = nodeHandle->subscribe(commandTopic, kCommandQueueSize, &SimJointCommandSink::queueCommand, this);
}

// Does no deserializing and never takes the controller's lock, so a long simulation step does not
// hold up the ROS callback thread.
void SimJointCommandSink::queueCommand(const sim_joint_driver::SerializedJointState::ConstPtr& command)
{
  size_t dropped = 0;
  switch (commands.push(command, dropped))
  {
    case sim_joint_driver::JointCommandQueue::Pushed::QUEUED:
      break;
    case sim_joint_driver::JointCommandQueue::Pushed::QUEUED_DROPPING_OLDEST:
      ROS_ERROR_THROTTLE(kRefusalLogPeriod,
                         "SimJointCommandSink: %zu joint commands dropped unapplied, the oldest waiting: at most %u "
                         "commands and %zu bytes wait",
                         dropped, kCommandQueueSize, kCommandQueueBytes);
      break;
    case sim_joint_driver::JointCommandQueue::Pushed::TOO_LARGE:
      ROS_ERROR_THROTTLE(kRefusalLogPeriod,
                         "SimJointCommandSink: joint command of %zu bytes refused, larger than the %zu bytes that "
                         "may wait",
                         static_cast<size_t>(command->size), kCommandQueueBytes);
      break;
  }
}

// Body of the applier thread; runs until pop returns null after stop. A command that cannot be
// deserialized is logged and skipped, and the loop goes on.
void SimJointCommandSink::applyCommands()
{
  size_t appliedBytes = 0;
  while (const sim_joint_driver::SerializedJointState::ConstPtr command = commands.pop())
  {
    {
      // The inner block releases the deserialized message before the heap is trimmed below.
      const sensor_msgs::JointStatePtr message(new sensor_msgs::JointState);
      if (command->deserialize(*message))
        JointStateCallback(message);
      else
        ROS_ERROR_THROTTLE(kRefusalLogPeriod,
                           "SimJointCommandSink: joint command of %zu bytes refused, its lengths run past its end",
                           command->bytes.size());
    }
    // Refused commands count as well, since they took up heap too. Three commands of 6 MiB make 18
    // MiB, past the 16 MiB mark, so the heap is trimmed as soon as none is waiting; until then the
    // count is kept.
    appliedBytes += command->size;
    // After a burst of large commands the heap keeps what they took unless told to give it back.
    if (appliedBytes > kTrimAfterBytes && commands.bytes() == 0)
    {
      malloc_trim(0);
      appliedBytes = 0;
    }
  }
}

std::vector<std::string> SimJointCommandSink::ServedNames(const std::string& /*modelName*/,
                                                          const sdf::ElementPtr& /*sdf*/) const
{
  // Resolved to the full name, so that a relative topic and its absolute form compare as equal.
  return nodeHandle ? std::vector<std::string>{ nodeHandle->resolveName(commandTopic) } : std::vector<std::string>();
}

void SimJointCommandSink::UpdateChild()
{
  ROS_INFO("UpdateChild()");
}

void SimJointCommandSink::JointStateCallback(sensor_msgs::JointStateConstPtr msg)
{
  // Names beyond the longer of the two value lists are ignored: 3 names with 2 positions and no
  // velocities give n = 2.
  const size_t n = std::min(msg->name.size(), std::max(msg->position.size(), msg->velocity.size()));
  if (n == 0)
  {
    ROS_ERROR("SimJointCommandSink: Must at least provide one position or velocity");
    return;
  }
  // Done before the lock is taken, so checking and logging do not hold up other users of the
  // controller.
  const std::vector<JointCommand> commands = resolve(*msg, n);
  if (commands.empty())
    return;

  // Held until every target is set, so that code taking the same lock sees all of the message's
  // targets or none of them. The mutex is recursive, which allows controller calls that lock it
  // again.
  boost::unique_lock<boost::recursive_mutex> lock = jointController->GetLock();
  // Every command compares against the targets as they were before the message.
  const std::map<std::string, double> positions = jointController->GetPositions();
  const std::map<std::string, double> velocities = jointController->GetVelocities();
  for (const JointCommand& command : commands)
  {
    const std::string& key = command.target->key;
    if (command.hasPosition)
    {
      const double p = command.position;
      const double t = targetOf(positions, key);
      // With target 1.0 a command of 1.0000005 differs by 5e-7 and leaves 1.0 in place.
      jointController->SetPositionTarget(key, std::fabs(t - p) > kPositionTolerance ? p : t);
      // Clears a velocity left by an earlier command, which would otherwise keep driving the
      // joint. If this command has a velocity too, the block below sets it over the 0.
      if (command.target->velocityControlled)
      jointController->SetVelocityTarget(key, 0.0);
    }
    if (command.hasVelocity)
    {
      const double v = command.velocity;
      // For a command with a velocity only, this is the position resolve obtained from
      // holdPosition.
      jointController->SetPositionTarget(key, command.position);
      const double cv = targetOf(velocities, key);
      jointController->SetVelocityTarget(key, std::fabs(cv - v) > kVelocityTolerance ? v : cv);
    }
  }
}

// Reduces the first n entries to at most one command per joint, in order of joint name. Where a
// name repeats, the last usable entry wins, but one non-finite or out-of-range value discards the
// joint for the whole message: elbow 0.5, elbow NaN, elbow 0.7 yields no elbow command. Other
// joints are unaffected.
std::vector<SimJointCommandSink::JointCommand> SimJointCommandSink::resolve(const sensor_msgs::JointState& msg,
                                                                            size_t n) const
{
  std::map<std::string, JointCommand> byJoint;
  // Each refusal is logged once per joint and message.
  std::set<std::string> refused, zeroWithoutPosition, withoutVelocityControl;
  UnknownNames unknown;
  for (size_t i = 0; i < n; ++i)
  {
    const std::string& name = msg.name[i];
    const auto found = controlledJoints.find(name);
    if (found == controlledJoints.end())
    {
      // A joint of the model that the controller does not hold is skipped without a message.
      if (modelJoints.count(name) == 0)
        unknown.add(name);
      continue;
    }
    if (refused.count(name))
      continue;
    const ControlledJoint& joint = found->second;
    // The lists may differ in length: with 3 positions and 1 velocity, only the first joint gets a
    // velocity.
    JointCommand command{ &joint, i < msg.position.size(), i < msg.velocity.size(), 0.0, 0.0 };
    if (command.hasPosition)
      command.position = msg.position[i];
    if (command.hasVelocity)
      command.velocity = msg.velocity[i];

    if ((command.hasPosition && !isFloat(command.position)) || (command.hasVelocity && !isFloat(command.velocity)))
    {
      std::ostringstream values;
      if (command.hasPosition)
        values << " position " << command.position;
      if (command.hasVelocity)
        values << " velocity " << command.velocity;
      ROS_ERROR_STREAM("SimJointCommandSink: command for joint "
                       << name << " refused, its" << values.str()
                       << " is not a finite value within float range; nothing of it is applied");
      refused.insert(name);
      // Withdraws an earlier valid entry for this joint; the refused set takes care of later ones.
      byJoint.erase(name);
      continue;
    }
    if (command.hasVelocity && !command.hasPosition && std::fabs(command.velocity) < kVelocityTolerance)
    {
      if (zeroWithoutPosition.insert(name).second)
        ROS_ERROR_STREAM("If you specify 0 velocity for joint "
                         << joint.key << ", you also have to specify a position for the joint to remain at");
      // Skips this entry only; an earlier entry for the same joint stays in force.
      continue;
    }
    if (command.hasVelocity && !joint.velocityControlled)
    {
      if (withoutVelocityControl.insert(name).second)
        ROS_ERROR_STREAM("SimJointCommandSink: joint "
                         << name << " has no velocity controller (velocity controllers are not loaded), its velocity "
                                    "is not applied");
      if (!command.hasPosition)
        continue;
      // The position part is still applied. The velocity must not reach the controller, where it
      // would make the steps fail for all joints.
      command.hasVelocity = false;
    }
    if (command.hasVelocity && !command.hasPosition)
      command.position = holdPosition(joint, command.velocity);
    byJoint[name] = command;
  }
  unknown.report();

  std::vector<JointCommand> commands;
  for (const auto& entry : byJoint)
    commands.push_back(entry.second);
  return commands;
}

// Picks the position target that accompanies a velocity given alone, which resolve lets through
// only from 1e-3 upward in magnitude. With upper limit 2.0 and velocity 0.3 the result is 2.0;
// with a limit of 1e16 it is the joint's position at this moment.
double SimJointCommandSink::holdPosition(const ControlledJoint& joint, double velocity)
{
  // The velocity ends only where it pushes into a limit (or with the next command).
  const double limit = velocity > 0 ? joint.upper : joint.lower;
  if (std::fabs(limit) <= kFarthestLimit)
    return limit;
  return GetPosition(joint.joint, 0);
}

bool SimJointCommandSink::isGripper(const physics::JointPtr& joint) const
{
  return armDescription && isGripperJoint(*armDescription, joint);
}

}  // namespace gazebo

GZ_REGISTER_MODEL_PLUGIN(gazebo::SimJointCommandSink)
