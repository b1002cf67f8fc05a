/*
 * Keeps the world's solver, step and pacing settings, and answers ray queries against its engine.
 * New numeric settings must pass the limit checks before they are stored, so a refused value
 * leaves the old one in force. Solver and auto-disable settings are passed on to the engine at
 * once, whereas the step size is stored here for World::Step to read. RayShape keeps two points
 * and does its work when an intersection is asked for.
 */
#include <gazebo/physics/Collision.hh>
#include <gazebo/physics/PhysicsEngine.hh>
#include <gazebo/physics/RayShape.hh>
#include <gazebo/physics/World.hh>

#include <mutex>

#include <sim_host/limits.h>

#include "../engine/ode/ode_engine.h"
#include "../log.h"
#include "../world/locked_world.h"

namespace gazebo
{
namespace physics
{

using Lock = std::lock_guard<boost::recursive_mutex>;
using sim_host::detail::LockedWorld;

namespace
{
sim_host::engine::Settings engineSettings(const OdeSettings& s)
{
  sim_host::engine::Settings settings;
  // The string "world" selects the exact solver; other values leave it off.
  settings.exactSolver = s.solverType == "world";
  settings.iterations = s.iterations;
  settings.sor = s.sor;
  settings.erp = s.erp;
  settings.cfm = s.cfm;
  settings.contactSurfaceLayer = s.contactSurfaceLayer;
  settings.contactMaxCorrectingVel = s.contactMaxCorrectingVel;
  settings.maxContacts = s.maxContacts;
  return settings;
}
}  // namespace

PhysicsEngine::PhysicsEngine(std::weak_ptr<sim_host::detail::WorldState> world) : world_(std::move(world)) {}

PhysicsEngine::~PhysicsEngine() = default;

void PhysicsEngine::InitForThread() { sim_host::engine::ode::OdeEngine::initThread(); }

ShapePtr PhysicsEngine::CreateShape(const std::string& shapeType, const CollisionPtr& collision)
{
  if (shapeType != "ray")
  {
    SIM_HOST_ERROR("CreateShape: shape type '" << shapeType << "' is not supported, only 'ray'");
    return ShapePtr();
  }
  // The ray gets the weak world pointer, so it may outlive the world.
  return RayShapePtr(new RayShape(collision, world_));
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
  // World::Step asks for the size in each step, so a change applies from the next one, even within
  // a running batch.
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
  {
    // The rate is stored before the wake-up, so the woken thread can read the new value, and the
    // block ends first so that this lock is let go.
    Lock lock(physicsMutex_);
    updateRate_ = rate;
  }
  // The paced thread may sleep out a period of the old rate.
  if (const auto state = world_.lock())
    state->pacing.wake();
  return true;
}

OdeSettings PhysicsEngine::GetOdeSettings() const
{
  Lock lock(physicsMutex_);
  return ode_;
}

bool PhysicsEngine::SetOdeSettings(const OdeSettings& s, std::string& error)
{
  error = sim_host::limits::checkOdeSettings(s);
  if (!error.empty())
    return false;
  LockedWorld world(world_);
  // Held across both the store and the hand-over to the engine, so that two concurrent callers
  // cannot leave ode_ and the engine with different settings. Without a world the settings are
  // still stored and the call succeeds.
  Lock lock(physicsMutex_);
  ode_ = s;
  if (world)
    world.engine().setSettings(engineSettings(s));
  return true;
}

void PhysicsEngine::SetAutoDisable(bool enabled)
{
  // Under the world's lock, so that a model built meanwhile gets the flag.
  LockedWorld world(world_);
  Lock lock(physicsMutex_);
  autoDisable_ = enabled;
  if (world)
    world.engine().setAutoDisable(enabled);
}

bool PhysicsEngine::GetAutoDisable() const
{
  Lock lock(physicsMutex_);
  return autoDisable_;
}

RayShape::RayShape(CollisionPtr parent, std::weak_ptr<sim_host::detail::WorldState> world)
  : Shape(parent), world_(std::move(world))
{
  AddType(RAY_SHAPE);
  SetName("ray");
}

RayShape::~RayShape() = default;

void RayShape::SetPoints(const ignition::math::Vector3d& start, const ignition::math::Vector3d& end)
{
  // The points go to castRay unchanged, with no transform by the parent collision's pose.
  start_ = start;
  end_ = end;
}

void RayShape::FillMsg(msgs::Geometry& msg) { msg.set_type(msgs::Geometry::EMPTY); }

void RayShape::GetIntersection(double& distance, std::string& entity)
{
  // Presets the answer for a missing world: a ray from (0, 0, 0) to (0, 0, 10) reports 10 and an
  // empty name.
  distance = (end_ - start_).Length();
  entity.clear();
  LockedWorld world(world_);
  if (!world)
    return;
  const sim_host::engine::RayHit hit = world.engine().castRay(start_, end_);
  distance = hit.distance;
  // kNone marks a ray that met nothing and must not be used as an index into geomNames.
  if (hit.geom != sim_host::engine::kNone)
    entity = world->geomNames[hit.geom];
}

}  // namespace physics
}  // namespace gazebo
