#ifndef ARM_SIM_DEMOS_JOINT_STATE_WAIT_H
#define ARM_SIM_DEMOS_JOINT_STATE_WAIT_H

#include <limb_layout_registry/LimbLayoutRegistry.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>

#include <string>
#include <vector>

// The arm programs read the current joint state on the main thread, which
// serves the callback queue while it waits; so these need no lock.

/// The last joint state received.
extern sensor_msgs::JointState js;
/// True once a joint state arrived since the current wait began.
extern bool received_js;

void jointStateCallback(const sensor_msgs::JointState& msg);

/**
 * Subscribes to `topic` and spins until one joint state arrives, or ROS
 * shuts down (test ros::ok() afterwards: the state returned is then stale).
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
