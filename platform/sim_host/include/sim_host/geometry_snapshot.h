#ifndef SIM_HOST_GEOMETRY_SNAPSHOT_H
#define SIM_HOST_GEOMETRY_SNAPSHOT_H

#include <memory>
#include <string>
#include <vector>

#include <gazebo/physics/PhysicsTypes.hh>

namespace sim_host
{
namespace engine
{
class GeometryCopy;
}

/**
 * A still copy of the collision geometry of a world above a rectangle of
 * the ground, for many vertical ray casts off the physics thread. The copy
 * is taken between two steps, under the physics mutex for no longer than
 * reading the geometry takes; the casts then hold nothing, and all of them
 * see that one state of the world. A cast gives what a RayShape cast would
 * give in that state: the same nearest hit, the same distance.
 *
 * One snapshot belongs to one thread at a time.
 */
class GeometrySnapshot
{
public:
  /// Copies every collision whose bounding box reaches over [minX, maxX] x [minY, maxY].
  GeometrySnapshot(const gazebo::physics::WorldPtr& world, double minX, double minY, double maxX, double maxY);
  ~GeometrySnapshot();

  GeometrySnapshot(const GeometrySnapshot&) = delete;
  GeometrySnapshot& operator=(const GeometrySnapshot&) = delete;

  /// A collision a ray hits.
  struct Hit
  {
    /// Its scoped name, "model::link::collision".
    std::string collision;
    /// The name of its model.
    std::string model;
  };

  /**
   * Casts the ray from (x, y, top) straight down to (x, y, bottom), a point
   * within the rectangle. The result is the nearest collision hit, with
   * distance from the top to the hit, or null when nothing lies on the ray
   * (distance then is the ray's length). The hit lives as long as the snapshot.
   */
  const Hit* castDown(double x, double y, double top, double bottom, double& distance) const;

  /// Collisions copied.
  size_t size() const;

private:
  std::unique_ptr<engine::GeometryCopy> copy_;
  /// The collision of each copy.
  std::vector<Hit> hits_;
};

}  // namespace sim_host

#endif  // SIM_HOST_GEOMETRY_SNAPSHOT_H
