#ifndef GAZEBO_PHYSICS_JOINT_HH
#define GAZEBO_PHYSICS_JOINT_HH

#include <memory>
#include <string>

#include <boost/any.hpp>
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
 * thread; the getters never see a half-integrated step. Axis indices from
 * DOF() on are ignored (getters give 0). A joint is a view of its world:
 * once the world is gone its getters give 0 and its setters do nothing.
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

  /// Made by the host when it builds a model.
  Joint(ModelPtr model, std::shared_ptr<sim_host::detail::JointRecord> record,
        std::weak_ptr<sim_host::detail::WorldState> world);
  ~Joint() override;

  Kind GetKind() const;
  unsigned int DOF() const;
  ModelPtr GetModel() const;
  /// The parent link; empty when the parent is the world.
  LinkPtr GetParent() const;
  LinkPtr GetChild() const;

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
  std::shared_ptr<sim_host::detail::JointRecord> record_;
  std::weak_ptr<sim_host::detail::WorldState> world_;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_JOINT_HH
