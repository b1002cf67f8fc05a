#ifndef SIM_JOINT_DRIVER_SIM_JOINT_DRIVER_H
#define SIM_JOINT_DRIVER_SIM_JOINT_DRIVER_H

#include <string>

#include <boost/shared_ptr.hpp>
#include <gazebo/common/Event.hh>
#include <gazebo/common/Plugin.hh>
#include <gazebo/physics/physics.hh>
#include <limb_layout_registry/LimbLayoutRegistry.h>
#include <ros/ros.h>

#include "sim_joint_driver/JointControllerThreadsafe.h"

namespace gazebo
{

/**
 * Base of the joint control model plugin. Load reads the model's arm
 * description, finds or creates the model's lock-guarded joint controller,
 * gives every arm and gripper joint its limits, PIDs, initial position and
 * initial position target, and then calls UpdateJoints() on every physics
 * step. Subclasses choose force or velocity drive, gravity and the default
 * gains and limits that apply where the arm description has none.
 *
 * Logs on "ros.sim_joint_driver".
 */
class SimJointDriver : public ModelPlugin
{
public:
  SimJointDriver();
  ~SimJointDriver() override;

  /// Plugin element: robot_components_namespace (default: the model's name).
  void Load(physics::ModelPtr model, sdf::ElementPtr sdf) override;

  /// Logs only; nothing calls it.
  virtual void UpdateChild();

protected:
  /// True: the child link of every controlled joint has gravity switched off.
  virtual bool DisableGravity() const;
  /// True: joints are driven by forces; false: by velocities.
  virtual bool UseForce() const;
  virtual void GetDefaultPosGains(float& p, float& i, float& d) const;
  virtual void GetDefaultVelGains(float& p, float& i, float& d) const;
  virtual void GetDefaultMaxVals(float& maxForce, float& maxVel) const;

  /// One physics step; false reports a failed step. The base runs the controller's own PID step.
  virtual bool UpdateJoints();

  virtual void tested() const = 0;

  /**
   * The velocity limited to the joint's velocity limit, and 0 when it would
   * push the joint into a limit it is within 0.01 of; with useTargetPos
   * also 0 when the joint is within tolerance of targetPos.
   */
  double capTargetVel(physics::JointPtr joint, float velocity, bool useTargetPos, float targetPos,
                      float tolerance) const;
  /// The force limited to the joint's effort limit, and 0 when it would push into a near limit.
  double capTargetForce(physics::JointPtr joint, float force, bool unused) const;

  /// The virtual defaults, overwritten by the arm description's values where it has them.
  void GetPosGains(const std::string& jointName, float& p, float& i, float& d) const;
  void GetVelGains(const std::string& jointName, float& p, float& i, float& d) const;
  void GetMaxVals(const std::string& jointName, float& maxForce, float& maxVel) const;

  bool velocityControllersLoaded() const;

  bool isGripper(const physics::JointPtr& joint) const;

  physics::ModelPtr model;
  boost::shared_ptr<limb_layout_registry::LimbLayoutRegistry> armDescription;
  boost::shared_ptr<physics::JointControllerThreadsafe> jointController;

private:
  void WorldUpdate();
  bool bindController(physics::ModelPtr& model);

  event::ConnectionPtr updateConnection;
  boost::shared_ptr<ros::NodeHandle> nodeHandle;
  bool velocityControllersAreLoaded;
};

}  // namespace gazebo

#endif  // SIM_JOINT_DRIVER_SIM_JOINT_DRIVER_H
