#ifndef SIM_JOINT_DRIVER_SIM_JOINT_DRIVER_LOCAL_IMPL_H
#define SIM_JOINT_DRIVER_SIM_JOINT_DRIVER_LOCAL_IMPL_H

#include <map>
#include <string>
#include <vector>

#include <gazebo/common/PID.hh>
#include <gazebo/common/Time.hh>
#include <gazebo/physics/physics.hh>
#include <ros/console.h>

#include "sim_joint_driver/SimJointDriver.h"

namespace gazebo
{

/**
 * The joint control plugin: on every physics step it advances one PID per
 * position and velocity target of the model's shared controller and drives
 * each joint's first axis itself, by velocity (ROS parameter
 * gazebo_use_set_velocity, default true) or by force. The controller's own
 * PID step is never run.
 */
class SimJointDriverLocalImpl : public SimJointDriver
{
public:
  SimJointDriverLocalImpl();
  ~SimJointDriverLocalImpl() override;

  /// The velocity mode flag.
  bool SetVelocity() const;

protected:
  bool DisableGravity() const override;
  bool UseForce() const override;
  void GetDefaultPosGains(float& p, float& i, float& d) const override;
  void GetDefaultVelGains(float& p, float& i, float& d) const override;
  bool UpdateJoints() override;
  void tested() const override;

  /// Current position minus the target, the target first moved by whole turns into the limits.
  double DistToPosition(const physics::JointPtr& joint, double target) const;
  /// The velocity command towards the target; advances the PID.
  double UpdateVelocityToPosition(const physics::JointPtr& joint, double target, common::PID& pid,
                                  const common::Time& dt) const;
  /// The force command towards the target; advances the PID.
  double UpdateForceToPosition(const physics::JointPtr& joint, double target, common::PID& pid,
                               const common::Time& dt) const;

private:
  /// The command towards a position in the plugin's drive mode.
  double UpdateToPosition(const physics::JointPtr& joint, double target, common::PID& pid,
                          const common::Time& dt) const;
  /// Adds the position commands of the filtered targets; false on a failed step.
  bool positionCommands(const std::map<std::string, double>& targets,
                        const std::map<std::string, physics::JointPtr>& joints, const common::Time& dt,
                        std::map<std::string, double>& commands);
  bool velocityCommands(const std::map<std::string, double>& targets,
                        const std::map<std::string, double>& positionTargets,
                        const std::map<std::string, physics::JointPtr>& joints, const common::Time& dt,
                        std::map<std::string, double>& commands);
  bool applyCommands(const std::map<std::string, double>& commands);

  common::Time lastUpdateTime;
  bool useSetVelocity;
};

/**
 * Keeps only the entries of the named joints (looked up in the model,
 * keyed by scoped name), in the map's own key order.
 */
template <typename Any>
void FilterMaintanedJointsMap(std::map<std::string, Any>& map, const std::vector<std::string>& names,
                              const physics::ModelPtr& model)
{
  std::map<std::string, Any> kept;
  for (const std::string& name : names)
  {
    const physics::JointPtr joint = model->GetJoint(name);
    if (!joint)
    {
      // The channel in full: this template is compiled in the packages that use it.
      ROS_LOG_STREAM(::ros::console::levels::Error, ROSCONSOLE_ROOT_LOGGER_NAME ".sim_joint_driver",
                     "SimJointDriverLocalImpl: FilterMaintanedJointsMap can't find joint " << name);
      continue;
    }
    const auto entry = map.find(joint->GetScopedName(false));
    if (entry != map.end())
      kept.insert(*entry);
  }
  map.swap(kept);
}

}  // namespace gazebo

#endif  // SIM_JOINT_DRIVER_SIM_JOINT_DRIVER_LOCAL_IMPL_H
