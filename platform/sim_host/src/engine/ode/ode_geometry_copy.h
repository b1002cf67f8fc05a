#ifndef SIM_HOST_ENGINE_ODE_ODE_GEOMETRY_COPY_H
#define SIM_HOST_ENGINE_ODE_ODE_GEOMETRY_COPY_H

#include <ode/ode.h>

#include <memory>
#include <vector>

#include "../engine.h"

namespace sim_host
{
namespace engine
{
namespace ode
{

/// Copies of the geoms of an ODE space, binned for vertical rays.
class OdeGeometryCopy : public GeometryCopy
{
public:
  /// Reads the space now: call it under the world's lock.
  OdeGeometryCopy(dSpaceID space, double minX, double minY, double maxX, double maxY);
  ~OdeGeometryCopy() override;

  OdeGeometryCopy(const OdeGeometryCopy&) = delete;
  OdeGeometryCopy& operator=(const OdeGeometryCopy&) = delete;

  std::size_t size() const override { return copies_.size(); }
  GeomId geom(std::size_t index) const override { return copies_[index].id; }
  long castDown(double x, double y, double top, double bottom, double& distance) const override;

private:
  struct Copy
  {
    dGeomID geom;
    dReal aabb[6];
    GeomId id;
  };
  class Bins;

  std::vector<Copy> copies_;
  std::unique_ptr<Bins> bins_;
  dGeomID ray_;
};

}  // namespace ode
}  // namespace engine
}  // namespace sim_host

#endif  // SIM_HOST_ENGINE_ODE_ODE_GEOMETRY_COPY_H
