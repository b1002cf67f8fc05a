/*
 * Applies a physics request to the world in two phases, checks first and changes after. The apply
 * method rejects non-finite numbers, then compares the fields with the host's limits, and then
 * lets the engine judge the solver settings as a whole. Only when all three have passed does it
 * set the step size, update rate, auto-disable flag and gravity.
 */
#include "gazebo_ros_api/PhysicsConfigurator.h"

#include <cmath>
#include <string>
#include <utility>

#include <gazebo/physics/physics.hh>
#include <ros/console.h>
#include <sim_host/limits.h>

namespace gazebo_ros_api
{
namespace
{

// The message promises that nothing changed, so this may be called only before the first setting
// is altered. It returns true so that roscpp delivers the response; false would fail the call
// without a reason.
bool refuse(gazebo_msgs::SetPhysicsProperties::Response& response, const std::string& reason)
{
  response.success = false;
  response.status_message = "SetPhysicsProperties: " + reason + "; nothing changed";
  ROS_WARN("%s", response.status_message.c_str());
  return true;
}

// The first field that is not a finite number, or nullptr.
const char* firstNonFinite(const gazebo_msgs::SetPhysicsProperties::Request& r)
{
  // The order decides which field is named when several are bad. The error tolerance is tested
  // here although it is not applied, so a NaN there still refuses the request.
  const std::pair<const char*, double> fields[] = {
    {"time_step", r.time_step},
    {"max_update_rate", r.max_update_rate},
    {"gravity.x", r.gravity.x},
    {"gravity.y", r.gravity.y},
    {"gravity.z", r.gravity.z},
    {"ode_config.sor_pgs_w", r.ode_config.sor_pgs_w},
    {"ode_config.sor_pgs_rms_error_tol", r.ode_config.sor_pgs_rms_error_tol},
    {"ode_config.contact_surface_layer", r.ode_config.contact_surface_layer},
    {"ode_config.contact_max_correcting_vel", r.ode_config.contact_max_correcting_vel},
    {"ode_config.cfm", r.ode_config.cfm},
    {"ode_config.erp", r.ode_config.erp},
  };
  for (const auto& field : fields)
    if (!std::isfinite(field.second))
      return field.first;
  return nullptr;
}

}  // namespace

PhysicsConfigurator::PhysicsConfigurator(gazebo::physics::WorldPtr world) : world_(std::move(world))
{
}

bool PhysicsConfigurator::apply(gazebo_msgs::SetPhysicsProperties::Request& request,
                                gazebo_msgs::SetPhysicsProperties::Response& response)
{
  // Comes before the limits, so that a NaN is reported under its own component, such as gravity.x,
  // and not under gravity as a whole.
  if (const char* field = firstNonFinite(request))
    return refuse(response, std::string(field) + " is not a finite number");
  const gazebo_msgs::ODEPhysics& ode = request.ode_config;
  const ignition::math::Vector3d gravity(request.gravity.x, request.gravity.y, request.gravity.z);
  // Each against the host's bounds, so that nothing is changed unless all of it can be.
  const std::pair<const char*, std::string> checks[] = {
    {"time_step", sim_host::limits::checkStepSize(request.time_step)},
    {"max_update_rate", sim_host::limits::checkUpdateRate(request.max_update_rate)},
    {"gravity", sim_host::limits::checkGravity(gravity)},
    {"ode_config.sor_pgs_iters", sim_host::limits::checkSolverIterations(ode.sor_pgs_iters)},
    {"ode_config.max_contacts", sim_host::limits::checkMaxContacts(ode.max_contacts)},
  };
  // An empty string means the value passed; otherwise it holds the reason, and the first failing
  // entry is reported.
  for (const auto& check : checks)
    if (!check.second.empty())
      return refuse(response, std::string(check.first) + ": " + check.second);

  const gazebo::physics::PhysicsEnginePtr physics = world_->Physics();
  // Starts from the current settings, so that whatever the request does not carry keeps its value.
  gazebo::physics::OdeSettings settings = physics->GetOdeSettings();
  // The iteration count has passed its limit above, so the conversion from unsigned cannot turn it
  // negative.
  settings.iterations = static_cast<int>(ode.sor_pgs_iters);
  settings.sor = ode.sor_pgs_w;
  settings.erp = ode.erp;
  settings.cfm = ode.cfm;
  settings.contactSurfaceLayer = ode.contact_surface_layer;
  settings.contactMaxCorrectingVel = ode.contact_max_correcting_vel;
  settings.maxContacts = ode.max_contacts;
  std::string error;
  // The SOR factor and ERP have no entry in the table above and are judged here. As this call can
  // still refuse, it must stay ahead of the setters below, which would otherwise leave the request
  // half applied.
  if (!physics->SetOdeSettings(settings, error))
    return refuse(response, "ode_config: " + error);

  // Checked above, so the engine takes them.
  physics->SetMaxStepSize(request.time_step);
  physics->SetRealTimeUpdateRate(request.max_update_rate);
  physics->SetAutoDisable(ode.auto_disable_bodies);
  world_->SetGravity(gravity);

  response.success = true;
  response.status_message = "SetPhysicsProperties: physics properties set";
  ROS_INFO("Physics set: step %g s, update rate %g Hz, gravity %g %g %g", request.time_step, request.max_update_rate,
           request.gravity.x, request.gravity.y, request.gravity.z);
  return true;
}

}  // namespace gazebo_ros_api
