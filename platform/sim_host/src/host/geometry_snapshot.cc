/*
 * Copies the geoms of a rectangle of the world under the world's lock, then answers downward ray
 * casts from that copy without taking the lock. The hits_ list runs parallel to the copy, so the
 * index of a hit geom also selects its names.
 */
#include <sim_host/geometry_snapshot.h>

#include <gazebo/physics/World.hh>

#include "../engine/engine.h"
#include "../world/locked_world.h"

namespace sim_host
{

GeometrySnapshot::GeometrySnapshot(const gazebo::physics::WorldPtr& world, double minX, double minY,
                                   double maxX, double maxY)
{
  detail::LockedWorld locked(world->State());
  copy_ = locked.engine().copyGeometry(minX, minY, maxX, maxY);
  hits_.reserve(copy_->size());
  for (std::size_t i = 0; i < copy_->size(); ++i)
    hits_.push_back({locked->geomNames[copy_->geom(i)], locked->geomModels[copy_->geom(i)]});
}

GeometrySnapshot::~GeometrySnapshot() = default;

size_t GeometrySnapshot::size() const { return copy_->size(); }

const GeometrySnapshot::Hit* GeometrySnapshot::castDown(double x, double y, double top, double bottom,
                                                        double& distance) const
{
  const long hit = copy_->castDown(x, y, top, bottom, distance);
  // A negative index means that the ray met nothing. The pointer leads into hits_, so it is valid
  // only while the snapshot lives.
  return hit < 0 ? nullptr : &hits_[static_cast<std::size_t>(hit)];
}

}  // namespace sim_host
