/*
 * Holds the start-up steps the plugins share: reading an optional plugin element, loading the arm
 * description from a parameter namespace, and telling gripper joints apart.
 */
#include "sim_joint_driver/PluginSupport.h"

#include <ros/console.h>

namespace gazebo
{

const char* const kRosNotInitializedMessage =
    "A ROS node for Gazebo has not been initialized, unable to load plugin. "
    "Load the Gazebo system plugin 'libgazebo_ros_api_plugin.so' in the gazebo_ros package)";

// An element that is present counts as found even if it is empty; the fallback serves only a
// missing element or a null sdf.
std::string pluginElementString(const sdf::ElementPtr& sdf, const std::string& element, const std::string& fallback,
                                bool& found)
{
  found = sdf && sdf->HasElement(element);
  if (!found)
    return fallback;
  return sdf->GetElement(element)->Get<std::string>();
}

boost::shared_ptr<limb_layout_registry::LimbLayoutRegistry> loadArmDescription(const std::string& pluginName,
                                                                             const physics::ModelPtr& model,
                                                                             const sdf::ElementPtr& sdf)
{
  bool namespaceGiven = false;
  const std::string armNamespace =
      pluginElementString(sdf, "robot_components_namespace", model->GetName(), namespaceGiven);
  if (!namespaceGiven)
    ROS_WARN(
        "SDF Element 'robot_components_namespace' not defined, so using robot name as namespace for "
        "components.");
  ROS_INFO_STREAM(pluginName << ": Loading arm component parameters from " << armNamespace);

  boost::shared_ptr<limb_layout_registry::LimbLayoutRegistry> arm(
      new limb_layout_registry::LimbLayoutRegistry(armNamespace, false));
  // A failed load gives an empty pointer, which callers must test before they go on loading.
  if (!arm->waitToLoadParameters(1, 3.0, 0.5))
  {
    ROS_FATAL_STREAM("Cannot load arm components for robot " << model->GetName() << " from namespace " << armNamespace);
    arm.reset();
  }
  return arm;
}

// The description may list a joint by its plain or its scoped name, so both are tried. The joint
// must not be null.
bool isGripperJoint(const limb_layout_registry::LimbLayoutRegistry& arm, const physics::JointPtr& joint)
{
  return arm.isGripper(joint->GetName()) || arm.isGripper(joint->GetScopedName(false));
}

}  // namespace gazebo
