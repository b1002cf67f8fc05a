#ifndef GAZEBO_PHYSICS_LINK_HH
#define GAZEBO_PHYSICS_LINK_HH

#include <memory>

#include <ignition/math/Matrix3.hh>

#include <gazebo/physics/Entity.hh>

namespace gazebo
{
namespace physics
{

/**
 * A rigid body of a model (or a fixed part of a static model). Its frame is
 * the SDF link frame. Links held together by fixed joints are parts of one
 * rigid body in the engine (part of the world when a fixed joint holds them
 * to it): each keeps its own name, pose, velocity, mass and collisions, and
 * what moves one of them (a pose, a velocity, gravity) moves the whole
 * body. A link is a view of its world: once the world is gone it answers a
 * zero pose and velocity and ignores setters.
 */
class Link : public Entity
{
public:
  /// Made by the host when it builds a model.
  Link(ModelPtr model, std::shared_ptr<const sim_host::detail::LinkRecord> record,
       std::weak_ptr<sim_host::detail::WorldState> world);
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
  const Collision_V& GetCollisions() const;
  CollisionPtr GetCollision(const std::string& name) const;

  void SetGravityMode(bool enabled);
  bool GetGravityMode() const;

  /// False while the physics engine has put the link's body to sleep at rest
  /// (see PhysicsEngine::SetAutoDisable); a static link is always enabled.
  bool GetEnabled() const;

  double GetMass() const;
  /// Moment of inertia about the centre of mass, in the link frame.
  ignition::math::Matrix3d GetInertia() const;
  /// Centre of mass in the link frame.
  ignition::math::Vector3d GetCoG() const;

  /// Teleports the link (and the links joined to it); velocities stay as they are.
  void SetWorldPose(const ignition::math::Pose3d& pose);
  void SetLinearVel(const ignition::math::Vector3d& velocity);
  void SetAngularVel(const ignition::math::Vector3d& velocity);

private:
  std::shared_ptr<const sim_host::detail::LinkRecord> record_;
  std::weak_ptr<sim_host::detail::WorldState> world_;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_LINK_HH
