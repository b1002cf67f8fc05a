#ifndef GAZEBO_PHYSICS_JOINT_HH
#define GAZEBO_PHYSICS_JOINT_HH

#include <string>

#include <boost/any.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <ignition/math/Vector3.hh>

#include <gazebo/common/Time.hh>
#include <gazebo/physics/Base.hh>

namespace gazebo
{
namespace physics
{

/**
 * A joint of a model: revolute and continuous joints are hinges with one
 * axis (DOF 1), fixed joints have none (DOF 0). Every call is safe from any
 * thread; the getters never see a half-integrated step. Axis indices other
 * than 0, and any axis of a fixed joint, are ignored (getters give 0).
 */
class Joint : public Base
{
public:
  enum Kind
  {
    REVOLUTE,
    CONTINUOUS,
    FIXED
  };

  Joint(ModelPtr model, const std::string& name, Kind kind);
  ~Joint() override;

  Kind GetKind() const { return kind_; }
  unsigned int DOF() const { return kind_ == FIXED ? 0u : 1u; }
  ModelPtr GetModel() const;
  /// The parent link; empty when the parent is the world.
  LinkPtr GetParent() const { return parentLink_; }
  LinkPtr GetChild() const { return childLink_; }

  /**
   * The joint angle. It counts on past plus and minus pi (ODE's own hinge
   * angle wraps); 0 is the pose the model was loaded in.
   */
  double Position(unsigned int index = 0) const;
  double GetVelocity(unsigned int index) const;

  /**
   * Makes the joint turn at this rate relative to its parent from now on
   * (every link downstream turns with it), until forces change it.
   */
  void SetVelocity(unsigned int index, double velocity);

  /**
   * Teleports the joint to this angle: every link downstream moves with it
   * and comes to rest. False for a fixed joint or another axis.
   */
  bool SetPosition(unsigned int index, double position);

  /**
   * Adds a torque for the coming step (several calls within one step add
   * up); the total is clamped to the effort limit when one is set (>= 0).
   */
  void SetForce(unsigned int index, double effort);
  /// The torque set for the current (or last) step.
  double GetForce(unsigned int index) const;

  /**
   * Hinge motor parameters: "fmax" (the motor's maximum torque) and "vel"
   * (its target velocity); the value may hold a double, float or int.
   * Returns false, with a warning, for another key, axis or value type.
   */
  bool SetParam(const std::string& key, unsigned int index, const boost::any& value);
  /// "fmax" or "vel" as set; 0 for other keys.
  double GetParam(const std::string& key, unsigned int index) const;

  /// The limits of a revolute joint; plus and minus 1e16 for a continuous joint.
  double UpperLimit(unsigned int index = 0) const;
  double LowerLimit(unsigned int index = 0) const;
  /// A negative effort limit means none.
  void SetEffortLimit(unsigned int index, double effort);
  double GetEffortLimit(unsigned int index) const;
  void SetVelocityLimit(unsigned int index, double velocity);
  double GetVelocityLimit(unsigned int index) const;
  double GetDamping(unsigned int index) const;

  /// The axis in world coordinates.
  ignition::math::Vector3d GlobalAxis(unsigned int index) const;
  /// The point the axis runs through, in world coordinates.
  ignition::math::Vector3d Anchor(unsigned int index) const;

private:
  friend class sim_host::detail::ModelBuilder;
  friend class sim_host::detail::WorldAccess;

  /// The links that move when this joint turns: the child and all below it.
  Link_V downstream_;
  LinkPtr parentLink_;
  LinkPtr childLink_;
  const Kind kind_;
  double lower_ = -1e16;
  double upper_ = 1e16;
  double effortLimit_ = -1.0;
  double velocityLimit_ = -1.0;
  double damping_ = 0.0;
  double motorFmax_ = 0.0;
  double motorVel_ = 0.0;
  /// Limits beyond ODE's wrapping angle range: stops follow the joint each step.
  bool wideLimits_ = false;
  // Written under the physics mutex.
  double position_ = 0.0;
  double lastRawAngle_ = 0.0;
  double force_ = 0.0;
  int64_t forceStep_ = -1;  // the step force_ belongs to
  dxJoint* joint_ = nullptr;
  boost::recursive_mutex* mutex_ = nullptr;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_JOINT_HH
