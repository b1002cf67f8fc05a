#ifndef GAZEBO_PHYSICS_RAYSHAPE_HH
#define GAZEBO_PHYSICS_RAYSHAPE_HH

#include <memory>
#include <string>

#include <ignition/math/Vector3.hh>

#include <gazebo/physics/Shape.hh>

namespace gazebo
{
namespace physics
{

/**
 * A ray for casts into the world, made by PhysicsEngine::CreateShape("ray").
 * One ray belongs to one thread at a time; casts from any thread are safe,
 * since each cast holds the engine's physics mutex and so never runs in
 * the middle of a physics step.
 */
class RayShape : public Shape
{
public:
  RayShape(CollisionPtr parent, std::weak_ptr<sim_host::detail::WorldState> world);
  ~RayShape() override;

  /// Start and end in world coordinates.
  void SetPoints(const ignition::math::Vector3d& start, const ignition::math::Vector3d& end);
  ignition::math::Vector3d Start() const { return start_; }
  ignition::math::Vector3d End() const { return end_; }

  /**
   * Casts the ray. entity: the scoped name ("model::link::collision") of the
   * nearest collision hit, empty when nothing lies between start and end;
   * distance: from the start to that hit (the ray's length on a miss).
   */
  virtual void GetIntersection(double& distance, std::string& entity);

  void FillMsg(msgs::Geometry& msg) override;

private:
  std::weak_ptr<sim_host::detail::WorldState> world_;
  ignition::math::Vector3d start_;
  ignition::math::Vector3d end_;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_RAYSHAPE_HH
