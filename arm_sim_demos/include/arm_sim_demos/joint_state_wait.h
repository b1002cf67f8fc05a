#ifndef ARM_SIM_DEMOS_JOINT_STATE_WAIT_H
#define ARM_SIM_DEMOS_JOINT_STATE_WAIT_H

#include <limb_layout_registry/LimbLayoutRegistry.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>

#include <string>
#include <vector>

// The arm programs read the current joint state on the main thread, which
// also runs the callback; so these need no lock.

/// The last joint state received.
extern sensor_msgs::JointState js;
/// True once a joint state arrived since the current wait began.
extern bool received_js;

void jointStateCallback(const sensor_msgs::JointState& msg);

/**
 * Waits, asleep, until one joint state arrives on `topic`; gives up with an
 * ERROR on an interrupt (Ctrl-C, after which it shuts ROS down) or when ROS
 * shuts down otherwise. Test ros::ok() afterwards: the state returned is
 * then stale.
 */
sensor_msgs::JointState getCurrentJointState(std::string& topic, ros::NodeHandle& nh);

/**
 * The index in `state` of every joint of the arm description, in its
 * order. False, with an ERROR, when the state misses a joint of the
 * description or holds no position for it.
 */
bool findArmJoints(const limb_layout_registry::LimbLayoutRegistry& arm, const sensor_msgs::JointState& state,
                   std::vector<int>& idx);

#endif  // ARM_SIM_DEMOS_JOINT_STATE_WAIT_H
