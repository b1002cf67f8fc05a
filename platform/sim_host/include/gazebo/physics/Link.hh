#ifndef GAZEBO_PHYSICS_LINK_HH
#define GAZEBO_PHYSICS_LINK_HH

#include <boost/thread/recursive_mutex.hpp>
#include <ignition/math/Matrix3.hh>

#include <gazebo/physics/Entity.hh>

namespace gazebo
{
namespace physics
{

/**
 * A rigid body of a model (or a fixed part of a static model). Its frame is
 * the SDF link frame; the body itself sits at the centre of mass.
 */
class Link : public Entity
{
public:
  Link(ModelPtr model, const std::string& name);
  ~Link() override;

  ModelPtr GetModel() const;

  ignition::math::Pose3d WorldPose() const override;
  /// The current pose in the model frame.
  ignition::math::Pose3d RelativePose() const override;
  /// Velocity of the link frame's origin.
  ignition::math::Vector3d WorldLinearVel() const override;
  ignition::math::Vector3d WorldAngularVel() const override;
  ignition::math::AxisAlignedBox BoundingBox() const override;

  /// The collisions in declaration order; fixed after load.
  const Collision_V& GetCollisions() const { return collisions_; }
  CollisionPtr GetCollision(const std::string& name) const;

  void SetGravityMode(bool enabled);
  bool GetGravityMode() const;

  /// False while the physics engine has put the link's body to sleep at rest
  /// (see PhysicsEngine::SetAutoDisable); a static link is always enabled.
  bool GetEnabled() const;

  double GetMass() const { return mass_; }
  /// Moment of inertia about the centre of mass, in the link frame.
  ignition::math::Matrix3d GetInertia() const { return inertia_; }
  /// Centre of mass in the link frame.
  ignition::math::Vector3d GetCoG() const { return cog_; }

  /// Teleports the link; velocities stay as they are.
  void SetWorldPose(const ignition::math::Pose3d& pose);
  void SetLinearVel(const ignition::math::Vector3d& velocity);
  void SetAngularVel(const ignition::math::Vector3d& velocity);

private:
  friend class Joint;
  friend class sim_host::detail::ModelBuilder;
  friend class sim_host::detail::WorldAccess;

  ignition::math::Pose3d WorldPoseLocked() const;
  void SetWorldPoseLocked(const ignition::math::Pose3d& pose);

  Collision_V collisions_;
  double mass_ = 0.0;
  ignition::math::Matrix3d inertia_;
  ignition::math::Vector3d cog_;
  /// Pose in the model frame as loaded.
  ignition::math::Pose3d relativePose_;
  /// World pose of a link without body (static model).
  ignition::math::Pose3d fixedPose_;
  bool gravity_ = true;
  dxBody* body_ = nullptr;
  boost::recursive_mutex* mutex_ = nullptr;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_LINK_HH
