#include "sim_joint_driver/PluginSupport.h"

namespace gazebo
{

const char* const kRosNotInitializedMessage =
    "A ROS node for Gazebo has not been initialized, unable to load plugin. "
    "Load the Gazebo system plugin 'libgazebo_ros_api_plugin.so' in the gazebo_ros package)";

std::string pluginElementString(const sdf::ElementPtr& sdf, const std::string& element, const std::string& fallback,
                                bool& found)
{
  found = sdf && sdf->HasElement(element);
  if (!found)
    return fallback;
  return sdf->GetElement(element)->Get<std::string>();
}

bool isGripperJoint(const limb_layout_registry::LimbLayoutRegistry& arm, const physics::JointPtr& joint)
{
  return arm.isGripper(joint->GetName()) || arm.isGripper(joint->GetScopedName(false));
}

}  // namespace gazebo
