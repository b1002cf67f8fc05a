#ifndef GAZEBO_PHYSICS_ENTITY_HH
#define GAZEBO_PHYSICS_ENTITY_HH

#include <ignition/math/AxisAlignedBox.hh>
#include <ignition/math/Pose3.hh>
#include <ignition/math/Vector3.hh>

#include <gazebo/physics/Base.hh>

namespace gazebo
{
namespace physics
{

/**
 * A Base with a place in the world. The pose and velocity getters are safe
 * to call from any thread: they never see a half-integrated step.
 */
class Entity : public Base
{
public:
  explicit Entity(BasePtr parent);

  /// Pose in the world frame.
  virtual ignition::math::Pose3d WorldPose() const = 0;
  /// Pose relative to the parent (link relative to model, collision to link).
  virtual ignition::math::Pose3d RelativePose() const;
  /// Linear velocity of the entity's origin in the world frame.
  virtual ignition::math::Vector3d WorldLinearVel() const;
  virtual ignition::math::Vector3d WorldAngularVel() const;
  /// World axis-aligned box around the entity.
  virtual ignition::math::AxisAlignedBox BoundingBox() const;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_ENTITY_HH
