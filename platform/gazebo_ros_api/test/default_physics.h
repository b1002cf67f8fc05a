// The physics settings of the test worlds at start, as a service request.
#ifndef GAZEBO_ROS_API_TEST_DEFAULT_PHYSICS_H
#define GAZEBO_ROS_API_TEST_DEFAULT_PHYSICS_H

#include <gazebo_msgs/SetPhysicsProperties.h>

// Callers change single fields of this valid request, or send it as it is to restore the settings.
// Fields not set here, such as gravity.x, keep the message's zero. 1000 updates of 0.001 s make
// one simulated second per second.
inline gazebo_msgs::SetPhysicsProperties defaultPhysicsRequest()
{
  gazebo_msgs::SetPhysicsProperties set;
  set.request.time_step = 0.001;
  set.request.max_update_rate = 1000.0;
  set.request.gravity.z = -9.8;
  set.request.ode_config.sor_pgs_iters = 50;
  set.request.ode_config.sor_pgs_w = 1.3;
  set.request.ode_config.contact_surface_layer = 0.001;
  set.request.ode_config.contact_max_correcting_vel = 100.0;
  set.request.ode_config.erp = 0.2;
  set.request.ode_config.max_contacts = 20;
  set.request.ode_config.auto_disable_bodies = true;
  return set;
}

#endif  // GAZEBO_ROS_API_TEST_DEFAULT_PHYSICS_H
