#ifndef SIM_JOINT_DRIVER_PLUGIN_SUPPORT_H
#define SIM_JOINT_DRIVER_PLUGIN_SUPPORT_H

// What the joint plugins of a model have in common: the refusal without a
// ROS node, the arm namespace from the plugin element and the arm
// description loaded from it, the gripper test.

#include <string>

#include <boost/shared_ptr.hpp>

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

/**
 * The arm description under the plugin element's `robot_components_namespace`
 * (default, with a WARN: the model's name), waited for up to 3 s in 0.5 s
 * steps. Logs the FATAL line and returns an empty pointer when it does not
 * load. `pluginName` prefixes the INFO line that names the namespace.
 */
boost::shared_ptr<limb_layout_registry::LimbLayoutRegistry> loadArmDescription(const std::string& pluginName,
                                                                             const physics::ModelPtr& model,
                                                                             const sdf::ElementPtr& sdf);

/// True when the arm description names the joint a gripper joint, by its name or its scoped name.
bool isGripperJoint(const limb_layout_registry::LimbLayoutRegistry& arm, const physics::JointPtr& joint);

}  // namespace gazebo

#endif  // SIM_JOINT_DRIVER_PLUGIN_SUPPORT_H
