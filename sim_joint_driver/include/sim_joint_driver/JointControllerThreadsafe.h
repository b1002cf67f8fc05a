#ifndef SIM_JOINT_DRIVER_JOINT_CONTROLLER_THREADSAFE_H
#define SIM_JOINT_DRIVER_JOINT_CONTROLLER_THREADSAFE_H

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <gazebo/common/PID.hh>
#include <gazebo/common/Time.hh>
#include <gazebo/physics/Base.hh>
#include <gazebo/physics/JointController.hh>
#include <gazebo/physics/PhysicsTypes.hh>

namespace gazebo
{
namespace physics
{

/**
 * A model's joint controller behind one recursive mutex, hung on the model
 * as the child named UniqueName() so that all joint plugins of the model
 * share it. Every operation holds the mutex for the one call it forwards;
 * a caller that needs several calls to see one state holds GetLock() for
 * the whole transaction (the mutex is recursive, so the forwarding calls
 * still work on that thread).
 *
 * Joints, PIDs and targets are keyed by the joint's scoped name without
 * the world name ("model::joint").
 */
class JointControllerThreadsafe : public Base
{
public:
  /// Does not add itself to the model: the creator calls AddChild.
  JointControllerThreadsafe(boost::shared_ptr<Model>& model, boost::shared_ptr<JointController>& controller);
  ~JointControllerThreadsafe() override;

  /// "JointControllerThreadsafe", the child name the plugins look up.
  static std::string UniqueName();

  /// Ignores the name: the child keeps the name its users find it by.
  void SetName(const std::string& name) override;

  /// Holds the mutex until the returned lock is destroyed.
  boost::unique_lock<boost::recursive_mutex> GetLock()
  {
    return boost::unique_lock<boost::recursive_mutex>(lock);
  }

  void AddJoint(JointPtr joint);
  /// The wrapped controller's own PID step.
  void Update() override;
  /// Drops all position, velocity and force targets.
  void Reset() override;

  void SetJointPosition(const std::string& name, double position, int index);
  void SetJointPosition(JointPtr joint, double position, int index);
  void SetJointPositions(const std::map<std::string, double>& positions);

  common::Time GetLastUpdateTime() const;
  std::map<std::string, JointPtr> GetJoints() const;

  void SetPositionPID(const std::string& name, const common::PID& pid);
  bool SetPositionTarget(const std::string& name, double target);
  void SetVelocityPID(const std::string& name, const common::PID& pid);
  bool SetVelocityTarget(const std::string& name, double target);

  std::map<std::string, common::PID> GetPositionPIDs() const;
  std::map<std::string, common::PID> GetVelocityPIDs() const;
  /// The force targets.
  std::map<std::string, double> GetForces() const;
  /// The position targets.
  std::map<std::string, double> GetPositions() const;
  /// The velocity targets.
  std::map<std::string, double> GetVelocities() const;

private:
  boost::shared_ptr<JointController> controller;
  mutable boost::recursive_mutex lock;
};

}  // namespace physics
}  // namespace gazebo

#endif  // SIM_JOINT_DRIVER_JOINT_CONTROLLER_THREADSAFE_H
