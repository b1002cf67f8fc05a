#ifndef GAZEBO_PHYSICS_COLLISION_HH
#define GAZEBO_PHYSICS_COLLISION_HH

#include <memory>

#include <gazebo/physics/Entity.hh>

namespace gazebo
{
namespace physics
{

/// One collision of a link: a shape at a fixed pose relative to the link.
class Collision : public Entity
{
public:
  /// Made by the host when it builds a model.
  Collision(LinkPtr link, std::shared_ptr<const sim_host::detail::CollisionRecord> record,
            std::weak_ptr<sim_host::detail::WorldState> world);
  ~Collision() override;

  ShapePtr GetShape() const;
  /// The shape's type bits (Base::BOX_SHAPE, SPHERE_SHAPE, ...).
  unsigned int GetShapeType() const;
  LinkPtr GetLink() const;

  ignition::math::Pose3d RelativePose() const override;
  ignition::math::Pose3d WorldPose() const override;
  ignition::math::Vector3d WorldLinearVel() const override;
  ignition::math::AxisAlignedBox BoundingBox() const override;

  /// Friction coefficient of the surface.
  double Friction() const;

private:
  std::shared_ptr<const sim_host::detail::CollisionRecord> record_;
  std::weak_ptr<sim_host::detail::WorldState> world_;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_COLLISION_HH
