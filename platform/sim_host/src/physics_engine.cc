/*
 * Keeps the timing and solver settings of a simulated world, hands the solver settings on to ODE,
 * and casts rays against the world's collision geometry. The step size, update rate and ODE
 * settings are checked before physicsMutex_ is taken, so a refused value leaves the stored one as
 * it was. When the world is already gone, settings are just stored and a ray query reports no hit.
 * SetPoints() only stores a ray's two ends; GetIntersection() places the ODE ray from them and
 * runs the query under the world's mutex.
 */
#include <gazebo/physics/Collision.hh>
#include <gazebo/physics/PhysicsEngine.hh>
#include <gazebo/physics/RayShape.hh>
#include <gazebo/physics/World.hh>

#include <ode/ode.h>

#include <cmath>
#include <limits>
#include <mutex>

#include <sim_host/limits.h>

#include "log.h"
#include "world_access.h"

namespace gazebo
{
namespace physics
{

using Lock = std::lock_guard<boost::recursive_mutex>;

namespace
{
void initOdeForThisThread()
{
  // ODE needs its collision data allocated once in each thread that collides geoms, hence a flag
  // per thread rather than per process.
  thread_local bool initialised = false;
  if (!initialised)
  {
    dAllocateODEDataForThread(dAllocateMaskAll);
    initialised = true;
  }
}
}  // namespace

PhysicsEngine::PhysicsEngine(WorldPtr world) : world_(world) {}

PhysicsEngine::~PhysicsEngine() = default;

void PhysicsEngine::InitForThread() { initOdeForThisThread(); }

ShapePtr PhysicsEngine::CreateShape(const std::string& shapeType, const CollisionPtr& collision)
{
  if (shapeType != "ray")
  {
    SIM_HOST_ERROR("CreateShape: shape type '" << shapeType << "' is not supported, only 'ray'");
    return ShapePtr();
  }
  return RayShapePtr(new RayShape(collision, world_.lock()));
}

double PhysicsEngine::GetMaxStepSize() const
{
  Lock lock(physicsMutex_);
  return stepSize_;
}

bool PhysicsEngine::SetMaxStepSize(double stepSize)
{
  if (!sim_host::limits::checkStepSize(stepSize).empty())
    return false;
  Lock lock(physicsMutex_);
  stepSize_ = stepSize;
  return true;
}

double PhysicsEngine::GetRealTimeUpdateRate() const
{
  Lock lock(physicsMutex_);
  return updateRate_;
}

bool PhysicsEngine::SetRealTimeUpdateRate(double rate)
{
  if (!sim_host::limits::checkUpdateRate(rate).empty())
    return false;
  Lock lock(physicsMutex_);
  updateRate_ = rate;
  return true;
}

OdeSettings PhysicsEngine::GetOdeSettings() const
{
  Lock lock(physicsMutex_);
  return ode_;
}

bool PhysicsEngine::SetOdeSettings(const OdeSettings& s, std::string& error)
{
  // On success this also clears whatever the caller's string held before.
  error = sim_host::limits::checkOdeSettings(s);
  if (!error.empty())
    return false;

  WorldPtr world = world_.lock();
  Lock lock(physicsMutex_);
  // Stored even when there is no world to pass the values to, so GetOdeSettings() returns them
  // either way.
  ode_ = s;
  if (world)
  {
    dWorldID ode = sim_host::detail::WorldAccess::odeWorld(*world);
    dWorldSetQuickStepNumIterations(ode, s.iterations);
    dWorldSetQuickStepW(ode, s.sor);
    dWorldSetERP(ode, s.erp);
    dWorldSetCFM(ode, s.cfm);
    dWorldSetContactSurfaceLayer(ode, s.contactSurfaceLayer);
    dWorldSetContactMaxCorrectingVel(ode, s.contactMaxCorrectingVel);
  }
  return true;
}

void PhysicsEngine::SetAutoDisable(bool enabled)
{
  WorldPtr world = world_.lock();
  if (world)
    sim_host::detail::WorldAccess::setAutoDisable(*world, enabled);
  else
  {
    Lock lock(physicsMutex_);
    autoDisable_ = enabled;
  }
}

bool PhysicsEngine::GetAutoDisable() const
{
  Lock lock(physicsMutex_);
  return autoDisable_;
}

RayShape::RayShape(CollisionPtr parent, WorldPtr world)
  : Shape(parent), world_(world), ray_(nullptr)
{
  initOdeForThisThread();
  // The ray belongs to no space, so space queries do not meet it by themselves and the destructor
  // has to destroy it. The length 1.0 is a placeholder that GetIntersection() overwrites.
  ray_ = dCreateRay(nullptr, 1.0);
  AddType(RAY_SHAPE);
  SetName("ray");
  SetWorld(world);
}

RayShape::~RayShape() { dGeomDestroy(ray_); }

void RayShape::SetPoints(const ignition::math::Vector3d& start, const ignition::math::Vector3d& end)
{
  start_ = start;
  end_ = end;
}

void RayShape::FillMsg(msgs::Geometry& msg) { msg.set_type(msgs::Geometry::EMPTY); }

namespace
{
// Carries the nearest hit through ODE's callback. The infinite starting depth lets the first
// contact win, and a null geom at the end means nothing was hit.
struct RayHit
{
  dGeomID ray;
  dReal depth = std::numeric_limits<dReal>::infinity();
  dGeomID geom = nullptr;
};

void rayCallback(void* data, dGeomID o1, dGeomID o2)
{
  auto* hit = static_cast<RayHit*>(data);
  // ODE may pass the ray as either argument, so the other geom has to be picked out.
  dGeomID other = o1 == hit->ray ? o2 : o1;
  dContactGeom contact;
  // For a ray, ODE reports as depth the distance from its start to the hit. With contacts at 7 and
  // 4, in either order, 4 is kept.
  if (dCollide(hit->ray, other, 1, &contact, sizeof(contact)) > 0 && contact.depth < hit->depth)
  {
    hit->depth = contact.depth;
    hit->geom = other;
  }
}
}  // namespace

void RayShape::GetIntersection(double& distance, std::string& entity)
{
  const ignition::math::Vector3d direction = end_ - start_;
  const double length = direction.Length();
  // Both outputs are set before the early return, so a miss reads as the full length and an empty
  // name.
  distance = length;
  entity.clear();
  WorldPtr world = world_.lock();
  if (!world || length <= 0.0)
    return;

  const ignition::math::Vector3d unit = direction / length;
  RayHit hit;
  hit.ray = ray_;
  {
    Lock lock(sim_host::detail::WorldAccess::mutex(*world));
    // The query may run in another thread than the one that constructed the ray.
    initOdeForThisThread();
    // The direction is a unit vector, so the reach is set apart from it. From (0,0,0) to (0,0,10)
    // the length is 10 and the direction (0,0,1).
    dGeomRaySetLength(ray_, length);
    dGeomRaySet(ray_, start_.X(), start_.Y(), start_.Z(), unit.X(), unit.Y(), unit.Z());
    dSpaceCollide2(ray_, reinterpret_cast<dGeomID>(sim_host::detail::WorldAccess::space(*world)),
                   &hit, &rayCallback);
  }
  if (hit.geom)
  {
    distance = hit.depth;
    entity = static_cast<Collision*>(dGeomGetData(hit.geom))->GetScopedName();
  }
}

}  // namespace physics
}  // namespace gazebo
