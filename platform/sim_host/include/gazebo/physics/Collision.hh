#ifndef GAZEBO_PHYSICS_COLLISION_HH
#define GAZEBO_PHYSICS_COLLISION_HH

#include <boost/thread/recursive_mutex.hpp>

#include <gazebo/physics/Entity.hh>

namespace gazebo
{
namespace physics
{

/// One collision of a link: a shape at a fixed pose relative to the link.
class Collision : public Entity
{
public:
  Collision(LinkPtr link, const std::string& name, const ignition::math::Pose3d& relativePose);
  ~Collision() override;

  ShapePtr GetShape() const { return shape_; }
  /// The shape's type bits (Base::BOX_SHAPE, SPHERE_SHAPE, ...).
  unsigned int GetShapeType() const;
  LinkPtr GetLink() const;

  ignition::math::Pose3d RelativePose() const override { return relativePose_; }
  ignition::math::Pose3d WorldPose() const override;
  ignition::math::Vector3d WorldLinearVel() const override;
  ignition::math::AxisAlignedBox BoundingBox() const override;

  /// Friction coefficient of the surface.
  double Friction() const { return mu_; }

private:
  friend class Link;
  friend class sim_host::detail::ModelBuilder;
  friend class sim_host::detail::WorldAccess;

  ShapePtr shape_;
  ignition::math::Pose3d relativePose_;
  double mu_ = 1.0;
  dxGeom* geom_ = nullptr;
  const Model* owner_ = nullptr;
  boost::recursive_mutex* mutex_ = nullptr;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_COLLISION_HH
