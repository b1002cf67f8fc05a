#include "ode_geometry_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <ignition/math/Vector3.hh>

namespace sim_host
{
namespace engine
{
namespace ode
{

/**
 * A uniform grid of bins over the rectangle; each bin lists the copies whose
 * bounding boxes reach into it, in the order of the world's collision space,
 * so that among hits at equal distance the same one is nearest as in a cast
 * into that space.
 */
class OdeGeometryCopy::Bins
{
public:
  Bins(double minX, double minY, double maxX, double maxY, const std::vector<Copy>& copies)
    : minX_(minX), minY_(minY), maxX_(maxX), maxY_(maxY)
  {
    columns_ = count(maxX - minX);
    rows_ = count(maxY - minY);
    binX_ = (maxX - minX) / columns_;
    binY_ = (maxY - minY) / rows_;
    // Two passes over the copies: sizes first, then one flat array.
    starts_.assign(static_cast<size_t>(columns_) * rows_ + 1, 0);
    forEachBin(copies, [&](size_t bin, uint32_t) { ++starts_[bin + 1]; });
    for (size_t bin = 1; bin < starts_.size(); ++bin)
      starts_[bin] += starts_[bin - 1];
    entries_.resize(starts_.back());
    std::vector<uint32_t> filled(starts_.begin(), starts_.end() - 1);
    forEachBin(copies, [&](size_t bin, uint32_t copy) { entries_[filled[bin]++] = copy; });
  }

  /// The copies that may lie over (x, y); none outside the rectangle.
  std::pair<const uint32_t*, const uint32_t*> at(double x, double y) const
  {
    if (!(x >= minX_ && x <= maxX_ && y >= minY_ && y <= maxY_))
      return {nullptr, nullptr};
    const size_t bin = static_cast<size_t>(row(y)) * columns_ + column(x);
    return {entries_.data() + starts_[bin], entries_.data() + starts_[bin + 1]};
  }

private:
  static constexpr double kBinSize = 0.5;
  static constexpr int kMaxBinsPerSide = 512;

  static int count(double length)
  {
    return static_cast<int>(std::min<double>(kMaxBinsPerSide, std::max(1.0, std::ceil(length / kBinSize))));
  }

  // Clamped as doubles first: bounding boxes of planes are infinite.
  int column(double x) const
  {
    return static_cast<int>(std::min<double>(columns_ - 1, std::max(0.0, std::floor((x - minX_) / binX_))));
  }
  int row(double y) const
  {
    return static_cast<int>(std::min<double>(rows_ - 1, std::max(0.0, std::floor((y - minY_) / binY_))));
  }

  template <typename F>
  void forEachBin(const std::vector<Copy>& copies, F f) const
  {
    for (uint32_t i = 0; i < copies.size(); ++i)
    {
      const dReal* box = copies[i].aabb;
      for (int r = row(box[2]); r <= row(box[3]); ++r)
        for (int c = column(box[0]); c <= column(box[1]); ++c)
          f(static_cast<size_t>(r) * columns_ + c, i);
    }
  }

  double minX_, minY_, maxX_, maxY_;
  int columns_, rows_;
  double binX_, binY_;
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> entries_;
};

namespace
{

/// What a copy needs of one geom of the world, read under the physics mutex.
struct GeomState
{
  int type;
  dReal size[4];
  dVector3 position;
  dMatrix3 rotation;
  dReal aabb[6];
  GeomId id;
};

bool read(dGeomID geom, GeomState& state)
{
  state.type = dGeomGetClass(geom);
  switch (state.type)
  {
    case dBoxClass:
    {
      dVector3 lengths;
      dGeomBoxGetLengths(geom, lengths);
      std::copy(lengths, lengths + 3, state.size);
      break;
    }
    case dSphereClass:
      state.size[0] = dGeomSphereGetRadius(geom);
      break;
    case dCylinderClass:
      dGeomCylinderGetParams(geom, &state.size[0], &state.size[1]);
      break;
    case dPlaneClass:
    {
      dVector4 plane;
      dGeomPlaneGetParams(geom, plane);
      std::copy(plane, plane + 4, state.size);
      break;
    }
    default:
      // The host builds no other shapes.
      return false;
  }
  if (state.type != dPlaneClass)
  {
    std::memcpy(state.position, dGeomGetPosition(geom), sizeof(dVector3));
    std::memcpy(state.rotation, dGeomGetRotation(geom), sizeof(dMatrix3));
  }
  dGeomGetAABB(geom, state.aabb);
  state.id = static_cast<GeomId>(reinterpret_cast<std::uintptr_t>(dGeomGetData(geom)));
  return true;
}

dGeomID copyOf(const GeomState& state)
{
  dGeomID geom = nullptr;
  switch (state.type)
  {
    case dBoxClass:
      geom = dCreateBox(nullptr, state.size[0], state.size[1], state.size[2]);
      break;
    case dSphereClass:
      geom = dCreateSphere(nullptr, state.size[0]);
      break;
    case dCylinderClass:
      geom = dCreateCylinder(nullptr, state.size[0], state.size[1]);
      break;
    default:
      return dCreatePlane(nullptr, state.size[0], state.size[1], state.size[2], state.size[3]);
  }
  dGeomSetPosition(geom, state.position[0], state.position[1], state.position[2]);
  dGeomSetRotation(geom, state.rotation);
  return geom;
}

}  // namespace

OdeGeometryCopy::OdeGeometryCopy(dSpaceID space, double minX, double minY, double maxX, double maxY)
{
  std::vector<GeomState> states;
  const int count = dSpaceGetNumGeoms(space);
  states.reserve(count);
  GeomState state;
  for (int i = 0; i < count; ++i)
  {
    dGeomID geom = dSpaceGetGeom(space, i);
    if (dGeomIsEnabled(geom) && read(geom, state) && state.aabb[0] <= maxX && state.aabb[1] >= minX &&
        state.aabb[2] <= maxY && state.aabb[3] >= minY)
      states.push_back(state);
  }
  copies_.reserve(states.size());
  for (const GeomState& state : states)
  {
    copies_.push_back(Copy{copyOf(state), {}, state.id});
    std::copy(state.aabb, state.aabb + 6, copies_.back().aabb);
  }
  bins_.reset(new Bins(minX, minY, maxX, maxY, copies_));
  ray_ = dCreateRay(nullptr, 1.0);
}

OdeGeometryCopy::~OdeGeometryCopy()
{
  dGeomDestroy(ray_);
  for (const Copy& copy : copies_)
    dGeomDestroy(copy.geom);
}

long OdeGeometryCopy::castDown(double x, double y, double top, double bottom, double& distance) const
{
  // Set up as a cast into the engine sets up its ray, so that ODE sees the very same ray.
  const ignition::math::Vector3d direction(0.0, 0.0, bottom - top);
  const double length = direction.Length();
  distance = length;
  if (length <= 0.0)
    return -1;
  const ignition::math::Vector3d unit = direction / length;
  dGeomRaySetLength(ray_, length);
  dGeomRaySet(ray_, x, y, top, unit.X(), unit.Y(), unit.Z());
  dReal ray[6];
  dGeomGetAABB(ray_, ray);

  const Copy* nearest = nullptr;
  dReal depth = std::numeric_limits<dReal>::infinity();
  const auto candidates = bins_->at(x, y);
  for (const uint32_t* i = candidates.first; i != candidates.second; ++i)
  {
    const Copy& copy = copies_[*i];
    const dReal* box = copy.aabb;
    // The bounding box test of ODE's spaces, then its exact test.
    if (box[0] > ray[1] || box[1] < ray[0] || box[2] > ray[3] || box[3] < ray[2] || box[4] > ray[5] ||
        box[5] < ray[4])
      continue;
    dContactGeom contact;
    if (dCollide(ray_, copy.geom, 1, &contact, sizeof(contact)) > 0 && contact.depth < depth)
    {
      depth = contact.depth;
      nearest = &copy;
    }
  }
  if (!nearest)
    return -1;
  distance = depth;
  return static_cast<long>(nearest - copies_.data());
}

}  // namespace ode
}  // namespace engine
}  // namespace sim_host
