#ifndef SIM_JOINT_DRIVER_SIM_JOINT_REPORTER_H
#define SIM_JOINT_DRIVER_SIM_JOINT_REPORTER_H

#include <memory>
#include <set>
#include <string>

#include <boost/shared_ptr.hpp>
#include <gazebo/common/Event.hh>
#include <gazebo/common/Plugin.hh>
#include <gazebo/physics/physics.hh>
#include <gazebo_ros_api/QueuedPublisher.h>
#include <limb_layout_registry/LimbLayoutRegistry.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <sim_host/served_names.h>

namespace gazebo
{

/**
 * Publishes the state of every joint of its model with an axis as one
 * sensor_msgs/JointState at the start of every simulation step, positions
 * capped to [-PI, PI] except for the joints named in the ROS parameter
 * preserve_original_angles. Independent of the joint controller.
 *
 * Parameters (simulator node namespace): publish_joint_states_topic
 * (default "/joints_in_gazebo"), preserve_original_angles (names separated
 * by spaces, commas or semicolons). Plugin element:
 * robot_components_namespace (default: the model's name). The topic is
 * served for one model at a time.
 */
class SimJointReporter : public ModelPlugin, public sim_host::ServedNamesSource
{
public:
  SimJointReporter();
  ~SimJointReporter() override;

  void Load(physics::ModelPtr model, sdf::ElementPtr sdf) override;
  /// The joint state topic.
  std::vector<std::string> ServedNames(const std::string& modelName, const sdf::ElementPtr& sdf) const override;

  /// Logs only; nothing calls it.
  virtual void UpdateChild();

  /// The world-update-begin callback: hands one message to the publishing thread.
  void WorldUpdate();
  /// Fills the message with this step's joint states; its lists keep the storage they have.
  void readJointStates(sensor_msgs::JointState& msg);
  bool isGripper(const physics::JointPtr& joint) const;

private:

  physics::ModelPtr model;
  boost::shared_ptr<limb_layout_registry::LimbLayoutRegistry> armDescription;
  std::set<std::string> preservedJoints;
  event::ConnectionPtr updateConnection;
  std::string stateTopic;
  ros::Publisher publisher;
  boost::shared_ptr<ros::NodeHandle> nodeHandle;
  /// Publishes on `publisher` from a thread of its own, so that the physics thread never enters roscpp.
  std::unique_ptr<gazebo_ros_api::QueuedPublisher<sensor_msgs::JointState>> states;
};

/// Inserts the names of `text`, separated by any of space, comma and semicolon, into `tokens`.
void separateTokens(const std::string& text, std::set<std::string>& tokens);

}  // namespace gazebo

#endif  // SIM_JOINT_DRIVER_SIM_JOINT_REPORTER_H
