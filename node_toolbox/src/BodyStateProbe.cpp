/*
 * Provides blocking reads of a robot pose or joint state, built on short-lived subscriptions. A
 * read clears its received flag, then polls it while serving the global callback queue; the
 * matching callback stores the message and raises the flag, and the read returns a copy. Pose and
 * joint data have separate mutexes, held only for brief accesses. A virtual joint state is built
 * from a pose, which goes through NodeToolbox first when it is in another frame.
 */
#include "node_toolbox/BodyStateProbe.h"

#include "node_toolbox/NodeToolbox.h"

namespace node_toolbox
{

namespace
{

// Seconds of ROS time slept per round of spinUntil. The flag is checked again only after this
// sleep, so a read can return about 0.05 s after its message was handled.
const double kSpinInterval = 0.05;

// Serves the global callback queue until `received` holds or ROS shuts down.
template <typename Received>
void spinUntil(Received received)
{
  // The caller must hold neither data mutex here: received() and the callbacks run by spinOnce()
  // lock them, and a std::mutex is not recursive, so a held lock would deadlock.
  while (!received() && ros::ok())
  {
    ros::spinOnce();
    ros::Duration(kSpinInterval).sleep();
  }
}

}  // namespace

BodyStateProbe::BodyStateProbe(const std::string& poseTopic, const std::string& jointStateTopic)
  : poseReceived(false), jointStateReceived(false), poseTopic(poseTopic), jointStateTopic(jointStateTopic)
{
}

geometry_msgs::PoseWithCovarianceStamped BodyStateProbe::getCurrentRobotPoseWithCovariance(const std::string& topic,
                                                                                           ros::NodeHandle& nh)
{
  ros::Subscriber subscriber = nh.subscribe(topic, 1000, &BodyStateProbe::poseCallback, this);
  {
    std::lock_guard<std::mutex> guard(poseLock);
    poseReceived = false;
  }
  spinUntil([this] { return receivedRobotPose(); });
  // Declared after the subscriber, the guard is released before the subscription ends, so
  // unsubscribing does not happen under the lock that poseCallback needs.
  std::lock_guard<std::mutex> guard(poseLock);
  return lastPose;
}

geometry_msgs::PoseWithCovarianceStamped BodyStateProbe::getCurrentRobotPoseWithCovariance(ros::NodeHandle& nh)
{
  return getCurrentRobotPoseWithCovariance(poseTopic, nh);
}

geometry_msgs::PoseStamped BodyStateProbe::getCurrentRobotPose(const std::string& topic, ros::NodeHandle& nh)
{
  const geometry_msgs::PoseWithCovarianceStamped withCovariance = getCurrentRobotPoseWithCovariance(topic, nh);
  geometry_msgs::PoseStamped pose;
  pose.header = withCovariance.header;
  pose.pose = withCovariance.pose.pose;
  return pose;
}

geometry_msgs::PoseStamped BodyStateProbe::getCurrentRobotPose(ros::NodeHandle& nh)
{
  return getCurrentRobotPose(poseTopic, nh);
}

sensor_msgs::JointState BodyStateProbe::getCurrentJointState(const std::string& topic, ros::NodeHandle& nh)
{
  {
    // Cleared before subscribing, so the flag of a message from this subscription cannot be wiped,
    // whichever thread delivers it.
    std::lock_guard<std::mutex> guard(jointStateLock);
    jointStateReceived = false;
  }
  ros::Subscriber subscriber = nh.subscribe(topic, 10, &BodyStateProbe::jointStateCallback, this);
  spinUntil([this] { return receivedJointState(); });
  std::lock_guard<std::mutex> guard(jointStateLock);
  return lastJointState;
}

sensor_msgs::JointState BodyStateProbe::getCurrentJointState(ros::NodeHandle& nh)
{
  return getCurrentJointState(jointStateTopic, nh);
}

sensor_msgs::MultiDOFJointState BodyStateProbe::getVirtualJointState(const geometry_msgs::PoseStamped& pose,
                                                                     const std::string& jointName,
                                                                     const std::string& frame)
{
  geometry_msgs::PoseStamped latest = pose;
  // Stamp zero asks tf for the latest transform, so the time of the pose is dropped. When the
  // frame already matches, the returned header carries the zero stamp too.
  latest.header.stamp = ros::Time(0);
  if (latest.header.frame_id != frame)
  {
    NodeToolbox::NodeToolboxPtr toolbox = NodeToolbox::Singleton();
    // The same object can be input and output because transformPose assigns its result only after
    // success. On failure it still holds the original pose and frame_id, which then go into the
    // returned header.
    if (toolbox->transformPose(latest, frame, latest, 2.0, true) != 0)
      ROS_WARN("getVirtualJointState(): Failed to transform robot pose into %s.", frame.c_str());
  }

  sensor_msgs::MultiDOFJointState state;
  state.header = latest.header;
  // joint_names and transforms are parallel arrays, so each gets exactly one entry.
  state.joint_names.push_back(jointName);
  geometry_msgs::Transform transform;
  transform.translation.x = latest.pose.position.x;
  transform.translation.y = latest.pose.position.y;
  transform.translation.z = latest.pose.position.z;
  transform.rotation = latest.pose.orientation;
  state.transforms.push_back(transform);
  return state;
}

// The parameter poseTopic hides the member of that name, so the default topic is not used here.
sensor_msgs::MultiDOFJointState BodyStateProbe::getCurrentVirtualJointState(const std::string& poseTopic,
                                                                            ros::NodeHandle& nh,
                                                                            const std::string& jointName,
                                                                            const std::string& frame)
{
  return getVirtualJointState(getCurrentRobotPose(poseTopic, nh), jointName, frame);
}

void BodyStateProbe::poseCallback(const geometry_msgs::PoseWithCovarianceStamped& msg)
{
  // Message and flag change under one lock, so a reader that sees the flag set finds this message
  // or a newer one.
  std::lock_guard<std::mutex> guard(poseLock);
  lastPose = msg;
  poseReceived = true;
}

bool BodyStateProbe::receivedRobotPose()
{
  std::lock_guard<std::mutex> guard(poseLock);
  return poseReceived;
}

void BodyStateProbe::jointStateCallback(const sensor_msgs::JointState& msg)
{
  std::lock_guard<std::mutex> guard(jointStateLock);
  lastJointState = msg;
  jointStateReceived = true;
}

bool BodyStateProbe::receivedJointState()
{
  std::lock_guard<std::mutex> guard(jointStateLock);
  return jointStateReceived;
}

}  // namespace node_toolbox
