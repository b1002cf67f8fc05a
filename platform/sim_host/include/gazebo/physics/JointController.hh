#ifndef GAZEBO_PHYSICS_JOINTCONTROLLER_HH
#define GAZEBO_PHYSICS_JOINTCONTROLLER_HH

#include <map>
#include <string>

#include <gazebo/common/PID.hh>
#include <gazebo/common/Time.hh>
#include <gazebo/physics/PhysicsTypes.hh>

namespace gazebo
{
namespace physics
{

/**
 * Drives joints of one model towards position and velocity targets with
 * PIDs. Joints, PIDs and targets are keyed by the joint's scoped name
 * ("model::joint"). Not thread-safe by itself: guard it when several
 * threads share it.
 */
class JointController
{
public:
  explicit JointController(ModelPtr model);

  /// Registers a joint with a default position PID and velocity PID.
  void AddJoint(JointPtr joint);

  /**
   * One PID step over the time since the last one: each position and velocity
   * target's PID command (and each force target) is applied to its joint
   * as a torque with SetForce. No effect when no simulation time has passed.
   */
  void Update();

  /// Drops all position, velocity and force targets.
  void Reset();

  /// Teleports a joint (see Joint::SetPosition); an unknown name is ignored.
  void SetJointPosition(const std::string& name, double position, int index = 0);
  void SetJointPosition(JointPtr joint, double position, int index = 0);
  void SetJointPositions(const std::map<std::string, double>& positions);

  /// Sets a registered joint's PID; ignored for a name that was never added.
  void SetPositionPID(const std::string& name, const common::PID& pid);
  void SetVelocityPID(const std::string& name, const common::PID& pid);

  /// Stores the target; true exactly when the joint has a PID of that kind.
  bool SetPositionTarget(const std::string& name, double target);
  bool SetVelocityTarget(const std::string& name, double target);

  common::Time GetLastUpdateTime() const { return lastUpdateTime_; }
  std::map<std::string, JointPtr> GetJoints() const { return joints_; }
  std::map<std::string, common::PID> GetPositionPIDs() const { return positionPids_; }
  std::map<std::string, common::PID> GetVelocityPIDs() const { return velocityPids_; }
  /// The force targets.
  std::map<std::string, double> GetForces() const { return forces_; }
  /// The position targets.
  std::map<std::string, double> GetPositions() const { return positions_; }
  /// The velocity targets.
  std::map<std::string, double> GetVelocities() const { return velocities_; }

private:
  boost::weak_ptr<Model> model_;
  common::Time lastUpdateTime_;
  std::map<std::string, JointPtr> joints_;
  std::map<std::string, common::PID> positionPids_;
  std::map<std::string, common::PID> velocityPids_;
  std::map<std::string, double> forces_;
  std::map<std::string, double> positions_;
  std::map<std::string, double> velocities_;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_JOINTCONTROLLER_HH
