// Sends the physics settings under "gazebo_physics/" to the simulator once.
#include <gazebo_msgs/SetPhysicsProperties.h>
#include <ros/ros.h>
#include <typed_params/typed_params.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

// Read in single precision. A key that holds no number is refused rather
// than sent as its default (YAML reads 1e-3, written without a dot, as text).
bool readSetting(ros::NodeHandle& node, const std::string& key, float defaultValue, double& value)
{
  double number;
  if (!typed_params::read<double>(node, "gazebo_physics/" + key, number, defaultValue))
  {
    ROS_ERROR_STREAM("Gazebo physics " << key << " is no number");
    return false;
  }
  const float setting = static_cast<float>(number);
  ROS_INFO_STREAM("Setting gazebo physics " << key << " " << setting);
  value = setting;
  return true;
}

// Truncated toward zero like an int, then kept in the unsigned field; values
// outside the int range have no such integer and are refused.
bool readCount(ros::NodeHandle& node, const std::string& key, float defaultValue, uint32_t& count)
{
  double value;
  if (!readSetting(node, key, defaultValue, value))
    return false;
  if (!(std::fabs(value) < static_cast<float>(std::numeric_limits<int>::max())))
  {
    ROS_ERROR_STREAM("Gazebo physics " << key << " " << value << " is no integer count");
    return false;
  }
  count = static_cast<uint32_t>(static_cast<int>(value));
  return true;
}

}  // namespace

bool SetPhysicsProperties(ros::NodeHandle& node, const std::string& serviceName)
{
  gazebo_msgs::SetPhysicsProperties physics;
  gazebo_msgs::SetPhysicsProperties::Request& request = physics.request;
  gazebo_msgs::ODEPhysics& ode = request.ode_config;
  if (!readSetting(node, "max_step_size", 0.001f, request.time_step) ||
      !readSetting(node, "max_update_rate", 1000.0f, request.max_update_rate) ||
      !readCount(node, "ode_slv_precon_iters", 0.0f, ode.sor_pgs_precon_iters) ||
      !readCount(node, "ode_slv_iters", 500.0f, ode.sor_pgs_iters) ||
      !readSetting(node, "ode_slv_w", 1.3f, ode.sor_pgs_w) ||
      !readSetting(node, "contact_surface_layer", 0.001f, ode.contact_surface_layer) ||
      !readSetting(node, "contact_max_correcting_vel", 100.0f, ode.contact_max_correcting_vel) ||
      !readSetting(node, "cfm", 0.0f, ode.cfm) || !readSetting(node, "erp", 0.2f, ode.erp) ||
      !readCount(node, "max_contacts", 20.0f, ode.max_contacts))
    return false;

  request.gravity.x = 0;
  request.gravity.y = 0;
  request.gravity.z = -9.81;
  ode.auto_disable_bodies = false;
  ode.sor_pgs_rms_error_tol = 0;

  ros::ServiceClient client = node.serviceClient<gazebo_msgs::SetPhysicsProperties>(serviceName);
  if (!client.call(physics))
  {
    ROS_ERROR("Failed to call gazebo set physics service");
    return false;
  }
  if (!physics.response.success)
  {
    ROS_ERROR_STREAM("Could not set gazebo physics properties. Error: '" << physics.response.status_message << "'");
    return false;
  }
  return true;
}

int main(int argc, char** argv)
{
  ros::init(argc, argv, "sim_physics_tuner");
  // ros::init has already taken ROS remappings out of argv, so argv[1] is the first ordinary
  // argument.
  const std::string serviceName = argc > 1 ? argv[1] : "/gazebo/set_physics_properties";
  ros::NodeHandle node;
  if (!SetPhysicsProperties(node, serviceName))
  {
    ROS_ERROR("Could not set physics properties.");
    return 1;
  }
  return 0;
}
