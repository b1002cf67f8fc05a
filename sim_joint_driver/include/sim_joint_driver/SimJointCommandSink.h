#ifndef SIM_JOINT_DRIVER_SIM_JOINT_COMMAND_SINK_H
#define SIM_JOINT_DRIVER_SIM_JOINT_COMMAND_SINK_H

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <gazebo/common/Plugin.hh>
#include <gazebo/physics/physics.hh>
#include <limb_layout_registry/LimbLayoutRegistry.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <sim_host/served_names.h>

#include "sim_joint_driver/JointCommandQueue.h"
#include "sim_joint_driver/JointControllerThreadsafe.h"

namespace gazebo
{

/**
 * Takes sensor_msgs/JointState messages on a topic as joint commands and
 * turns each into position and velocity targets of the model's shared
 * joint controller, the whole message under the controller's lock. Needs
 * the controller that the PID joint control plugin adds, so loads after it.
 *
 * Messages are queued as they came (up to kCommandQueueSize of them and
 * kCommandQueueBytes together; a message larger than that is refused with
 * an ERROR, and when more come the oldest are dropped) and applied whole,
 * one at a time, in order, by a thread of the plugin, so that a slow
 * message holds up neither ROS's callback threads nor the queue. A message is resolved before the lock is taken, so that
 * the work under the lock is bounded by the controlled joints: for each
 * joint the last entry that names it stands. A joint whose entry holds a
 * value that is not a finite float gets nothing from the message (one
 * ERROR naming it); names that are not joints of the model are reported in
 * one line. A velocity without a position holds the joint, once the
 * velocity ends at a joint limit, at that limit. With the velocity
 * controllers not loaded (parameter gazebo/load_velocity_controllers
 * false) no velocity target is set: position commands still move joints.
 *
 * Parameter (simulator node namespace): joint_state_control_topic
 * (default "/joint_control"). Plugin element: robot_components_namespace
 * (default: the model's name). The topic is served for one model at a time.
 */
class SimJointCommandSink : public ModelPlugin, public sim_host::ServedNamesSource
{
public:
  SimJointCommandSink();
  ~SimJointCommandSink() override;

  void Load(physics::ModelPtr model, sdf::ElementPtr sdf) override;
  /// The joint command topic.
  std::vector<std::string> ServedNames(const std::string& modelName, const sdf::ElementPtr& sdf) const override;

  /// Logs only; nothing calls it.
  virtual void UpdateChild();

  void JointStateCallback(sensor_msgs::JointStateConstPtr msg);
  bool isGripper(const physics::JointPtr& joint) const;

  /// Messages kept while one is being applied, and their bytes together.
  static const uint32_t kCommandQueueSize = 1000;
  static const size_t kCommandQueueBytes = sim_joint_driver::SerializedJointState::kLargestKept;

private:
  void queueCommand(const sim_joint_driver::SerializedJointState::ConstPtr& command);
  void applyCommands();

  /// A joint of the controller, as a command reaches it.
  struct ControlledJoint
  {
    std::string key;  // scoped name, the controller's key
    physics::JointPtr joint;
    bool velocityControlled;
    double lower, upper;
  };

  /// What one message asks of one joint.
  struct JointCommand
  {
    const ControlledJoint* target;
    bool hasPosition, hasVelocity;
    double position, velocity;
  };

  /// The commands of a message, at most one per controlled joint; logs what it refuses.
  std::vector<JointCommand> resolve(const sensor_msgs::JointState& msg, size_t n) const;

  /// Where a joint moving at `velocity` is held once the velocity ends: at the limit it runs into.
  static double holdPosition(const ControlledJoint& joint, double velocity);

  std::map<std::string, ControlledJoint> controlledJoints;  // by the joint's own name
  std::set<std::string> modelJoints;                      // every joint of the model, by its own name

  physics::ModelPtr model;
  boost::shared_ptr<limb_layout_registry::LimbLayoutRegistry> armDescription;
  boost::shared_ptr<physics::JointControllerThreadsafe> jointController;
  std::string commandTopic;
  sim_joint_driver::JointCommandQueue commands{ kCommandQueueSize, kCommandQueueBytes };
  std::thread applier;
  ros::Subscriber subscriber;
  boost::shared_ptr<ros::NodeHandle> nodeHandle;
};

}  // namespace gazebo

#endif  // SIM_JOINT_DRIVER_SIM_JOINT_COMMAND_SINK_H
