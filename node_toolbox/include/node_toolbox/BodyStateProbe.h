#ifndef NODE_TOOLBOX_BODY_STATE_PROBE_H
#define NODE_TOOLBOX_BODY_STATE_PROBE_H

#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/PoseWithCovarianceStamped.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <sensor_msgs/MultiDOFJointState.h>

#include <mutex>
#include <string>

namespace node_toolbox
{

/**
 * Reads the robot's current pose and joint state by blocking until one
 * fresh message arrives on a topic, and turns a robot pose into a virtual
 * joint state. Each wait subscribes anew, spins the global callback queue
 * and ends early only when ROS shuts down (returning the last message
 * stored, or a default one).
 */
class BodyStateProbe
{
public:
  /// Default topics of the reads that take no topic.
  BodyStateProbe(const std::string& poseTopic, const std::string& jointStateTopic);

  // The subscriptions of a wait call back into this object.
  BodyStateProbe(const BodyStateProbe&) = delete;
  BodyStateProbe& operator=(const BodyStateProbe&) = delete;

  geometry_msgs::PoseWithCovarianceStamped getCurrentRobotPoseWithCovariance(const std::string& topic,
                                                                             ros::NodeHandle& nh);
  geometry_msgs::PoseWithCovarianceStamped getCurrentRobotPoseWithCovariance(ros::NodeHandle& nh);

  /// As getCurrentRobotPoseWithCovariance, without the covariance.
  geometry_msgs::PoseStamped getCurrentRobotPose(const std::string& topic, ros::NodeHandle& nh);
  geometry_msgs::PoseStamped getCurrentRobotPose(ros::NodeHandle& nh);

  sensor_msgs::JointState getCurrentJointState(const std::string& topic, ros::NodeHandle& nh);
  sensor_msgs::JointState getCurrentJointState(ros::NodeHandle& nh);

  /**
   * One joint named `jointName` whose transform is `pose` expressed in
   * `frame` at the latest available transform (waiting up to 2 s for it).
   * When the transformation fails: WARN, and the pose is used as it came.
   */
  static sensor_msgs::MultiDOFJointState getVirtualJointState(const geometry_msgs::PoseStamped& pose,
                                                              const std::string& jointName,
                                                              const std::string& frame);

  sensor_msgs::MultiDOFJointState getCurrentVirtualJointState(const std::string& poseTopic, ros::NodeHandle& nh,
                                                              const std::string& jointName,
                                                              const std::string& frame);

  void poseCallback(const geometry_msgs::PoseWithCovarianceStamped& msg);
  bool receivedRobotPose();
  void jointStateCallback(const sensor_msgs::JointState& msg);
  bool receivedJointState();

private:
  std::mutex poseLock;
  bool poseReceived;
  geometry_msgs::PoseWithCovarianceStamped lastPose;
  std::mutex jointStateLock;
  sensor_msgs::JointState lastJointState;
  bool jointStateReceived;
  std::string poseTopic;
  std::string jointStateTopic;
};

}  // namespace node_toolbox

#endif  // NODE_TOOLBOX_BODY_STATE_PROBE_H
