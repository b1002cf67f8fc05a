#ifndef SIM_JOINT_DRIVER_TEST_MINI_ARM_H
#define SIM_JOINT_DRIVER_TEST_MINI_ARM_H

#include <string>

namespace sim_joint_driver_test
{

/// A link of 0.1 m length along x, hinged about y.
inline std::string miniLink(const std::string& name, double x)
{
  return "<link name='" + name + "'><pose>" + std::to_string(x) +
         " 0 1 0 0 0</pose><inertial><mass>0.2</mass><inertia><ixx>0.001</ixx><iyy>0.001</iyy><izz>0.001</izz>"
         "</inertia></inertial></link>";
}

inline std::string miniJoint(const std::string& name, const std::string& parent, const std::string& child)
{
  return "<joint name='" + name + "' type='revolute'><parent>" + parent + "</parent><child>" + child +
         "</child><axis><xyz>0 1 0</xyz><limit><lower>-2</lower><upper>2</upper></limit></axis></joint>";
}

/**
 * The small arm of mini_arm.yaml as model `name`, its base fixed to the
 * world, with `plugins` (plugin elements) appended. Without the elbow
 * joint the model lacks a joint that the arm description names.
 */
inline std::string miniArm(const std::string& name, double y, bool withElbow, const std::string& plugins)
{
  return "<model name='" + name + "'><pose>0 " + std::to_string(y) + " 0 0 0 0</pose>" + miniLink("base", 0) +
         miniLink("upper", 0.1) + miniLink("lower", 0.2) + miniLink("hand", 0.3) +
         "<joint name='fix' type='fixed'><parent>world</parent><child>base</child></joint>" +
         miniJoint("shoulder", "base", "upper") + (withElbow ? miniJoint("elbow", "upper", "lower") : "") +
         miniJoint("finger", "lower", "hand") + plugins + "</model>";
}

/// A plugin element with the arm namespace of mini_arm.yaml.
inline std::string plugin(const std::string& library)
{
  return "<plugin name='" + library + "' filename='" + library +
         "'><robot_components_namespace>mini_arm</robot_components_namespace></plugin>";
}

}  // namespace sim_joint_driver_test

#endif  // SIM_JOINT_DRIVER_TEST_MINI_ARM_H
