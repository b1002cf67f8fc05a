#ifndef SIM_JOINT_DRIVER_SIM_JOINT_DRIVER_LOCAL_IMPL_H
#define SIM_JOINT_DRIVER_SIM_JOINT_DRIVER_LOCAL_IMPL_H

#include <algorithm>
#include <iterator>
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
  /// One joint's command of this step, by the joint's own name.
  struct Command
  {
    const std::string* joint;
    double value;
  };
  /// Sets the command of a joint; one already there stays unless `replace`.
  void setCommand(const std::string& joint, double value, bool replace);
  /// The scoped names of the arm description's joints, looked up in the model on the first step.
  const std::vector<const std::string*>& maintainedKeys();
  /// Adds the position commands of the filtered targets; false on a failed step.
  bool positionCommands(const std::map<std::string, double>& targets,
                        const std::map<std::string, physics::JointPtr>& joints, const common::Time& dt);
  bool velocityCommands(const std::map<std::string, double>& targets,
                        const std::map<std::string, double>& positionTargets,
                        const std::map<std::string, physics::JointPtr>& joints, const common::Time& dt);
  bool applyCommands();

  common::Time lastUpdateTime;
  bool useSetVelocity;
  // Kept from step to step for their storage, so that a step in the steady state allocates no more than the
  // controller's copies of its maps.
  std::vector<const std::string*> maintainedJointKeys;
  bool maintainedJointsResolved = false;
  std::vector<Command> commands;
};

/**
 * The scoped names of the named joints of the model, pointing into the
 * joints (valid while they live); a name the model lacks is logged and
 * left out.
 */
inline std::vector<const std::string*> MaintainedJointKeys(const std::vector<std::string>& names,
                                                           const physics::ModelPtr& model)
{
  std::vector<const std::string*> keys;
  for (const std::string& name : names)
  {
    const physics::JointPtr joint = model->GetJoint(name);
    if (!joint)
    {
      // The channel in full: this header is compiled in the packages that use it.
      ROS_LOG_STREAM(::ros::console::levels::Error, ROSCONSOLE_ROOT_LOGGER_NAME ".sim_joint_driver",
                     "SimJointDriverLocalImpl: FilterMaintanedJointsMap can't find joint " << name);
      continue;
    }
    keys.push_back(&joint->GetScopedName(false));
  }
  return keys;
}

/// Erases the entries whose key is none of `keys`; erasing allocates nothing.
template <typename Any>
void KeepMaintainedJoints(std::map<std::string, Any>& map, const std::vector<const std::string*>& keys)
{
  for (auto entry = map.begin(); entry != map.end();)
  {
    const bool kept =
        std::any_of(keys.begin(), keys.end(), [&entry](const std::string* key) { return *key == entry->first; });
    entry = kept ? std::next(entry) : map.erase(entry);
  }
}

/**
 * Keeps only the entries of the named joints (looked up in the model,
 * keyed by scoped name), in the map's own key order.
 */
template <typename Any>
void FilterMaintanedJointsMap(std::map<std::string, Any>& map, const std::vector<std::string>& names,
                              const physics::ModelPtr& model)
{
  KeepMaintainedJoints(map, MaintainedJointKeys(names, model));
}

}  // namespace gazebo

#endif  // SIM_JOINT_DRIVER_SIM_JOINT_DRIVER_LOCAL_IMPL_H
