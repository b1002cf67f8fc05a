#ifndef GAZEBO_ROS_API_PHYSICS_CONFIGURATOR_H
#define GAZEBO_ROS_API_PHYSICS_CONFIGURATOR_H

#include <gazebo/physics/World.hh>
#include <gazebo_msgs/SetPhysicsProperties.h>

namespace gazebo_ros_api
{

/**
 * Applies physics settings to a running world, for the
 * set_physics_properties service: all of them, or, when one is invalid,
 * none (success false with the reason).
 *
 * The solver's preconditioning iterations and error tolerance have no
 * counterpart in the engine's quick-step solver and are ignored.
 */
class PhysicsConfigurator
{
public:
  explicit PhysicsConfigurator(gazebo::physics::WorldPtr world);

  bool apply(gazebo_msgs::SetPhysicsProperties::Request& request,
             gazebo_msgs::SetPhysicsProperties::Response& response);

private:
  gazebo::physics::WorldPtr world_;
};

}  // namespace gazebo_ros_api

#endif  // GAZEBO_ROS_API_PHYSICS_CONFIGURATOR_H
