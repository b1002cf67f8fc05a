#ifndef LIMB_LAYOUT_REGISTRY_LIMB_STATE_LISTENER_H
#define LIMB_LAYOUT_REGISTRY_LIMB_STATE_LISTENER_H

#include <ros/ros.h>
#include <sensor_msgs/JointState.h>

#include <mutex>
#include <string>
#include <vector>

#include "limb_layout_registry/LimbLayoutRegistry.h"

namespace limb_layout_registry
{

/**
 * Keeps the latest arm and gripper angles of one arm description from a
 * sensor_msgs/JointState topic, each group in the description's order with
 * a flag that says whether it was read completely. Messages are ignored
 * until setActive(true). Callbacks run in the thread serving the node
 * handle's callback queue (waitForUpdate spins it itself).
 */
class LimbStateListener
{
public:
  /// Copies the description and the node handle and subscribes to `topic`.
  LimbStateListener(const LimbLayoutRegistry& arm, ros::NodeHandle& nh, const std::string& topic);

  // The subscription calls back into this object.
  LimbStateListener(const LimbStateListener&) = delete;
  LimbStateListener& operator=(const LimbStateListener&) = delete;

  void setActive(bool active);
  bool isActive() const;

  /// Time of the last processed message; zero before the first.
  ros::Time getLastUpdateTime() const;

  /**
   * Spins and sleeps `step` seconds until a message is processed after the
   * call began, `timeout` seconds have passed (a negative timeout waits
   * without limit) or ROS shuts down. False at once, with an ERROR, while
   * inactive.
   */
  bool waitForUpdate(float timeout, float step) const;

  /// The stored arm angles; `valid` tells whether the last update read them completely (WARN if not).
  std::vector<float> armAngles(bool& valid) const;

  /// The stored gripper angles; `valid` as for armAngles.
  std::vector<float> gripperAngles(bool& valid) const;

  /// One line with both groups: "Arm (valid=1): a / b /  Gripper (valid=0): ".
  std::string toString() const;

  void callback(const sensor_msgs::JointState& msg);

private:
  // Reads the angles of one group block of `idx` into `angles`; false when a position is missing.
  bool readGroup(const sensor_msgs::JointState& msg, const std::vector<int>& idx, size_t first, size_t count,
                 std::vector<float>& angles) const;

  mutable std::recursive_mutex lock;
  bool armValid;
  bool gripperValid;
  LimbLayoutRegistry arm;
  std::vector<float> armAnglesRead;
  std::vector<float> gripperAnglesRead;
  ros::NodeHandle node;
  ros::Subscriber subscriber;
  bool active;
  ros::Time lastUpdate;
};

}  // namespace limb_layout_registry

#endif  // LIMB_LAYOUT_REGISTRY_LIMB_STATE_LISTENER_H
