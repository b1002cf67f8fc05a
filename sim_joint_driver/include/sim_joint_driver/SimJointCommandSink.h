#ifndef SIM_JOINT_DRIVER_SIM_JOINT_COMMAND_SINK_H
#define SIM_JOINT_DRIVER_SIM_JOINT_COMMAND_SINK_H

#include <string>

#include <boost/shared_ptr.hpp>
#include <gazebo/common/Plugin.hh>
#include <gazebo/physics/physics.hh>
#include <limb_layout_registry/LimbLayoutRegistry.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>

#include "sim_joint_driver/JointControllerThreadsafe.h"

namespace gazebo
{

/**
 * Takes sensor_msgs/JointState messages on a topic as joint commands and
 * turns each into position and velocity targets of the model's shared
 * joint controller, the whole message under the controller's lock. Needs
 * the controller that the PID joint control plugin adds, so loads after it.
 *
 * Parameter (simulator node namespace): joint_state_control_topic
 * (default "/joint_control"). Plugin element: robot_components_namespace
 * (default: the model's name).
 */
class SimJointCommandSink : public ModelPlugin
{
public:
  SimJointCommandSink();
  ~SimJointCommandSink() override;

  void Load(physics::ModelPtr model, sdf::ElementPtr sdf) override;

  /// Logs only; nothing calls it.
  virtual void UpdateChild();

  void JointStateCallback(sensor_msgs::JointStateConstPtr msg);
  bool isGripper(const physics::JointPtr& joint) const;

private:
  physics::ModelPtr model;
  boost::shared_ptr<limb_layout_registry::LimbLayoutRegistry> armDescription;
  boost::shared_ptr<physics::JointControllerThreadsafe> jointController;
  std::string commandTopic;
  ros::Subscriber subscriber;
  boost::shared_ptr<ros::NodeHandle> nodeHandle;
};

}  // namespace gazebo

#endif  // SIM_JOINT_DRIVER_SIM_JOINT_COMMAND_SINK_H
