#ifndef SIM_JOINT_DRIVER_PLUGIN_SUPPORT_H
#define SIM_JOINT_DRIVER_PLUGIN_SUPPORT_H

// What the joint plugins of a model have in common: the refusal without a
// ROS node, the arm namespace from the plugin element, the gripper test.

#include <string>

#include <gazebo/physics/Joint.hh>
#include <gazebo/physics/Model.hh>
#include <limb_layout_registry/LimbLayoutRegistry.h>
#include <sdf/sdf.hh>

namespace gazebo
{

/// Logged at FATAL by every joint plugin whose Load finds ROS not initialised.
extern const char* const kRosNotInitializedMessage;

/**
 * The string value of the plugin element's child `element`, or `fallback`
 * when the plugin element has no such child.
 */
std::string pluginElementString(const sdf::ElementPtr& sdf, const std::string& element, const std::string& fallback,
                                bool& found);

/// True when the arm description names the joint a gripper joint, by its name or its scoped name.
bool isGripperJoint(const limb_layout_registry::LimbLayoutRegistry& arm, const physics::JointPtr& joint);

}  // namespace gazebo

#endif  // SIM_JOINT_DRIVER_PLUGIN_SUPPORT_H
