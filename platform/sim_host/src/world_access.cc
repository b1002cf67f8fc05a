/*
 * Builds simulation worlds on ODE, fills them from SDF, steps them and takes them apart. A world
 * is created, configured, given models and queued plugins, and then started; integrate advances it
 * by collecting contacts through collide, solving, and folding hinge angles back into the joints.
 * Whatever touches ODE objects runs under the engine's recursive physics mutex, and the model list
 * has its own mutex, which is taken second wherever both are held. Reversing that order in one
 * place could deadlock against the others. The model search paths are process-wide and sit behind
 * a separate mutex.
 */
#include "world_access.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include <sim_host/limits.h>

#include "log.h"
#include "plugin_loader.h"

namespace sim_host
{
namespace detail
{

using gazebo::physics::Collision;
using gazebo::physics::Joint;
using gazebo::physics::Model;
using gazebo::physics::ModelPtr;
using gazebo::physics::World;
using gazebo::physics::WorldPtr;
using Lock = std::lock_guard<boost::recursive_mutex>;

namespace
{
std::once_flag odeInitialised;
std::mutex modelPathsMutex;
std::vector<std::string> extraModelPaths;

// The value of the element at a '/'-separated path below parent, or fallback.
template <typename T>
T childValue(const sdf::ElementPtr& parent, const std::string& path, const T& fallback)
{
  // Walks down one path part at a time: "ode/solver/iters" goes to ode, then solver, then iters.
  // The first missing part makes element null, which ends the loop and selects the fallback.
  sdf::ElementPtr element = parent;
  std::stringstream parts(path);
  std::string part;
  // HasElement comes first because GetElement would add a missing child to the document instead of
  // reporting it absent.
  while (element && std::getline(parts, part, '/'))
    element = element->HasElement(part) ? element->GetElement(part) : sdf::ElementPtr();
  return element ? element->Get<T>() : fallback;
}
}  // namespace

// Registration comes last, so a world found by name already has its engine, ODE world, space and
// contact group.
WorldPtr WorldAccess::create(const std::string& name)
{
  // ODE's global initialisation must happen once per process and before any other ODE call,
  // however many worlds or threads follow.
  std::call_once(odeInitialised, [] { dInitODE2(0); });
  // ODE keeps collision data per thread, so this runs on each call, not just the first; a thread
  // needs it before it uses the collision functions.
  dAllocateODEDataForThread(dAllocateMaskAll);
  WorldPtr world(new World(name));
  world->physics_.reset(new gazebo::physics::PhysicsEngine(world));
  world->world_ = dWorldCreate();
  world->space_ = dHashSpaceCreate(nullptr);
  world->contacts_ = dJointGroupCreate(0);
  world->wallStart_ = gazebo::common::Time::GetWallTime();
  dWorldSetGravity(world->world_, 0, 0, -9.8);
  std::string unused;
  // Writes the engine's own defaults back through the setter now that world_ exists, so that they
  // do not wait for a configure call.
  world->physics_->SetOdeSettings(world->physics_->GetOdeSettings(), unused);
  registerWorld(world);
  return world;
}

// Works on local copies that start from the current values, so an element missing from the SDF
// keeps its present setting. The first failed check fills error and the later ones are skipped;
// the world is changed only after all of them have passed.
bool WorldAccess::configure(World& world, const sdf::ElementPtr& element, std::string& error)
{
  const auto gravity = element->HasElement("gravity")
                           ? element->Get<ignition::math::Vector3d>("gravity")
                           : world.Gravity();
  error = limits::checkGravity(gravity);
  auto engine = world.Physics();
  double stepSize = engine->GetMaxStepSize();
  double updateRate = engine->GetRealTimeUpdateRate();
  gazebo::physics::OdeSettings ode = engine->GetOdeSettings();
  if (error.empty() && element->HasElement("physics"))
  {
    sdf::ElementPtr physics = element->GetElement("physics");
    stepSize = childValue<double>(physics, "max_step_size", stepSize);
    updateRate = childValue<double>(physics, "real_time_update_rate", updateRate);
    // Both counts are read as double so that the range checks see the number as written.
    // Converting -1 to unsigned int before the check would hide that it was negative.
    const double contacts = childValue<double>(physics, "max_contacts", ode.maxContacts);
    const double iterations = childValue<double>(physics, "ode/solver/iters", ode.iterations);
    error = limits::checkMaxContacts(contacts);
    if (error.empty())
      error = limits::checkSolverIterations(iterations);
    if (error.empty())
    {
      // The casts wait for both checks, since converting a double that the integer type cannot
      // hold is undefined behaviour.
      ode.maxContacts = static_cast<unsigned int>(contacts);
      ode.iterations = static_cast<int>(iterations);
    }
    // These may still be read after an error above; that changes nothing in the world, because ode
    // is a local copy.
    ode.solverType = childValue<std::string>(physics, "ode/solver/type", ode.solverType);
    ode.sor = childValue<double>(physics, "ode/solver/sor", ode.sor);
    ode.cfm = childValue<double>(physics, "ode/constraints/cfm", ode.cfm);
    ode.erp = childValue<double>(physics, "ode/constraints/erp", ode.erp);
    ode.contactMaxCorrectingVel =
        childValue<double>(physics, "ode/constraints/contact_max_correcting_vel", ode.contactMaxCorrectingVel);
    ode.contactSurfaceLayer =
        childValue<double>(physics, "ode/constraints/contact_surface_layer", ode.contactSurfaceLayer);
  }
  if (error.empty())
    error = limits::checkStepSize(stepSize);
  if (error.empty())
    error = limits::checkUpdateRate(updateRate);
  if (error.empty())
    error = limits::checkOdeSettings(ode);
  if (!error.empty())
  {
    error = "world " + world.Name() + ": " + error;
    return false;
  }
  // The first line that alters the world; a new check belongs above it, or a refused element would
  // leave part of its settings behind.
  world.SetGravity(gravity);
  engine->SetMaxStepSize(stepSize);
  engine->SetRealTimeUpdateRate(updateRate);
  return engine->SetOdeSettings(ode, error);
}

// FindElement returns null when there is no plugin, so the loop then does nothing, and the
// document is left as it was. Plugins are passed on in document order.
void WorldAccess::queueWorldPlugins(World& world, const sdf::ElementPtr& element)
{
  for (sdf::ElementPtr plugin = element->FindElement("plugin"); plugin;
       plugin = plugin->GetNextElement("plugin"))
  {
    world.LoadPlugin(plugin->Get<std::string>("filename"), plugin->Get<std::string>("name"),
                     plugin);
  }
}

// The answer can be out of date as soon as the lock is released, so a caller that checks a name
// and then adds a model has to keep other inserts out in between.
bool WorldAccess::hasModelNamed(const World& world, const std::string& name)
{
  std::lock_guard<std::mutex> lock(world.modelsMutex_);
  for (const auto& model : world.models_)
    if (model->GetName() == name)
      return true;
  return false;
}

void WorldAccess::allowAutoDisable(const Model& model, bool enabled)
{
  for (const auto& link : model.GetLinks())
    if (link->body_)
    {
      // Both sides must agree: a model that forbids sleeping gets 0 even when enabled is true.
      dBodySetAutoDisableFlag(link->body_, enabled && model.allowAutoDisable_ ? 1 : 0);
      // Clearing the flag only prevents future sleep; a body already disabled stays so until it is
      // enabled explicitly.
      if (!enabled)
        dBodyEnable(link->body_);
    }
}

void WorldAccess::addModel(World& world, const ModelPtr& model)
{
  // Both under the physics mutex, so that a change of the engine's flag meanwhile reaches it.
  Lock lock(mutex(world));
  allowAutoDisable(*model, world.physics_->autoDisable_);
  // integrate calls hinge functions on each entry of hinges_ without checking it again, so joints
  // without an ODE joint or with another number of axes, such as fixed ones, must stay out.
  for (const auto& joint : model->GetJoints())
    if (joint->joint_ && joint->DOF() == 1)
      world.hinges_.push_back(joint);
  std::lock_guard<std::mutex> modelsLock(world.modelsMutex_);
  world.models_.push_back(model);
}

void WorldAccess::setAutoDisable(World& world, bool enabled)
{
  Lock lock(mutex(world));
  // Kept in the engine as well as applied below, because addModel reads it for models that arrive
  // later.
  world.physics_->autoDisable_ = enabled;
  dWorldSetAutoDisableFlag(world.world_, enabled ? 1 : 0);
  std::lock_guard<std::mutex> modelsLock(world.modelsMutex_);
  for (const auto& model : world.models_)
    allowAutoDisable(*model, enabled);
}

// Leaves the auto-disable flags alone, so bodies that may sleep can do so again once they are at
// rest.
void WorldAccess::wakeAll(World& world)
{
  Lock lock(mutex(world));
  std::lock_guard<std::mutex> modelsLock(world.modelsMutex_);
  for (const auto& model : world.models_)
    for (const auto& link : model->links_)
      if (link->body_)
        dBodyEnable(link->body_);
}

void WorldAccess::startPlugins(World& world)
{
  // Repeats until the queue is found empty, since a plugin may queue another while it loads.
  while (true)
  {
    std::vector<World::PendingPlugin> pending;
    {
      std::lock_guard<std::mutex> lock(world.pluginsMutex_);
      if (world.pendingPlugins_.empty())
      {
        // Set under the same lock as the emptiness check, so nothing can enter the queue between
        // the two and be left there.
        world.pluginsStarted_ = true;
        return;
      }
      // Takes the whole batch out so that the mutex is free during loading; it is not recursive,
      // and a plugin that reached it again from the same thread would deadlock.
      pending.swap(world.pendingPlugins_);
    }
    for (const auto& plugin : pending)
      world.LoadPluginNow(plugin);
  }
}

std::unique_ptr<gazebo::ModelPlugin> WorldAccess::createModelPlugin(const sdf::ElementPtr& element,
                                                                    const std::string& modelName,
                                                                    PluginSearch search,
                                                                    std::string& error)
{
  const std::string filename = element->Get<std::string>("filename");
  const std::string name = element->Get<std::string>("name");
  // On failure the loader's text is wrapped with its context, as in "model m: plugin 'a'
  // (liba.so): ...".
  auto plugin = createPlugin<gazebo::ModelPlugin>(filename, name, gazebo::MODEL_PLUGIN, search, error);
  if (!plugin)
    error = "model " + modelName + ": plugin '" + name + "' (" + filename + "): " + error;
  return plugin;
}

// Creates without loading, so a failure shows before any plugin code has worked on the model.
// Plugins made before the failure stay in the vector, still owned by the caller.
bool WorldAccess::createModelPlugins(const sdf::ElementPtr& modelElement, const std::string& modelName,
                                     std::vector<ModelPluginToLoad>& plugins, std::string& error)
{
  for (sdf::ElementPtr element = modelElement->FindElement("plugin"); element;
       element = element->GetNextElement("plugin"))
  {
    auto plugin = createModelPlugin(element, modelName, PluginSearch::SEARCH_PATH_ONLY, error);
    if (!plugin)
      return false;
    plugins.push_back(ModelPluginToLoad{std::move(plugin), element});
  }
  return true;
}

void WorldAccess::loadModelPlugin(const ModelPtr& model, std::unique_ptr<gazebo::ModelPlugin> plugin,
                                  const sdf::ElementPtr& element)
{
  // The raw pointer is taken before the move empties plugin. The model owns the object from then
  // on, even when Load throws.
  gazebo::ModelPlugin* raw = plugin.get();
  {
    std::lock_guard<std::mutex> lock(model->pluginsMutex_);
    model->plugins_.push_back(std::move(plugin));
  }
  try
  {
    // Runs without pluginsMutex_, so the plugin may use its model freely. An exception from Load
    // skips Init, is logged, and leaves the plugin in the model's list.
    raw->Load(model, element);
    raw->Init();
  }
  catch (const std::exception& e)
  {
    SIM_HOST_ERROR("Model plugin '" << raw->GetHandle() << "' of model " << model->GetName()
                                    << " threw while loading: " << e.what());
  }
}

void WorldAccess::loadModelPlugins(const ModelPtr& model, std::vector<ModelPluginToLoad>& plugins)
{
  for (auto& toLoad : plugins)
    loadModelPlugin(model, std::move(toLoad.plugin), toLoad.element);
  // The pointers have been moved out, so the remaining entries are empty shells.
  plugins.clear();
}

void WorldAccess::loadModelPlugins(const ModelPtr& model)
{
  sdf::ElementPtr modelElement = model->GetSDF();
  // A model without SDF has no plugins to load; the null check stands in for an empty list.
  for (sdf::ElementPtr element = modelElement ? modelElement->FindElement("plugin") : nullptr; element;
       element = element->GetNextElement("plugin"))
  {
    std::string error;
    auto plugin = createModelPlugin(element, model->GetName(), PluginSearch::ANYWHERE, error);
    if (plugin)
      loadModelPlugin(model, std::move(plugin), element);
    else
      SIM_HOST_ERROR("Failed to load model plugin: " << error);
  }
}

void WorldAccess::teardown(World& world)
{
  // Comes first so that no new user can look the world up while it is being dismantled.
  unregisterWorld(&world);
  Lock lock(mutex(world));
  // Emptied before joint_ is cleared below, as integrate would pass those null joints to ODE.
  world.hinges_.clear();
  std::lock_guard<std::mutex> modelsLock(world.modelsMutex_);
  for (const auto& model : world.models_)
  {
    for (const auto& link : model->links_)
    {
      // The pose must be saved while body_ is still set. Links are shared, so a holder may outlive
      // the world and then needs a pose that does not come from ODE.
      link->fixedPose_ = link->WorldPoseLocked();
      link->body_ = nullptr;
      for (const auto& collision : link->collisions_)
        collision->geom_ = nullptr;
    }
    for (const auto& joint : model->joints_)
      joint->joint_ = nullptr;
  }
  world.models_.clear();
}

// The order matters: torques and stops, then contacts, then the solver, then the angles it
// produced. The physics mutex is held throughout, so other threads that take it see the state
// between steps.
void WorldAccess::integrate(World& world)
{
  Lock lock(mutex(world));
  const auto step = static_cast<int64_t>(world.iterations_);
  for (const auto& joint : world.hinges_)
  {
    if (joint->wideLimits_)
      placeStops(*joint);
    // A force counts only in the step it was stamped for. iterations_ grows at the end of this
    // method, so a force that is not set again is ignored next time.
    double torque = joint->forceStep_ == step ? joint->force_ : 0.0;
    // Damping opposes the current rate: 0.1 at 2 rad/s takes 0.2 off the torque. At rest it adds
    // nothing, so it does not wake a sleeping joint.
    if (joint->damping_ != 0.0)
      torque -= joint->damping_ * dJointGetHingeAngleRate(joint->joint_);
    if (torque != 0.0)
    {
      // ODE does not wake a disabled body when torque is added, so the torque would have no
      // effect. A side attached to the world has no body and is skipped.
      for (int i = 0; i < 2; ++i)
        if (dBodyID body = dJointGetBody(joint->joint_, i))
          dBodyEnable(body);
      dJointAddHingeTorque(joint->joint_, torque);
    }
  }

  dSpaceCollide(world.space_, &world, &WorldAccess::collide);
  // "world" selects ODE's direct solver; any other value gets the iterative one, which is where
  // the iteration count matters.
  if (world.physics_->ode_.solverType == "world")
    dWorldStep(world.world_, world.physics_->stepSize_);
  else
    dWorldQuickStep(world.world_, world.physics_->stepSize_);
  // Contact joints hold for one step only; without this they would pile up and keep bodies tied to
  // old contact points.
  dJointGroupEmpty(world.contacts_);

  // ODE's hinge angle wraps at +-pi; the joint keeps counting.
  for (const auto& joint : world.hinges_)
  {
    const double raw = dJointGetHingeAngle(joint->joint_);
    // The remainder picks the shorter way round: from 3.1 to -3.1 the difference is -6.2, which
    // becomes about +0.083. This holds while a joint turns less than half a revolution per step.
    joint->position_ += std::remainder(raw - joint->lastRawAngle_, 2.0 * M_PI);
    joint->lastRawAngle_ = raw;
  }
  ++world.iterations_;
  world.simTime_ += gazebo::common::Time(world.physics_->stepSize_);
}

void WorldAccess::placeStops(Joint& joint)
{
  // Re-zero ODE's angle while it is far from its wrap, so that the stops
  // below always lie within its range when the joint comes near a limit.
  double raw = dJointGetHingeAngle(joint.joint_);
  if (std::fabs(raw) > M_PI / 2)
  {
    dVector3 axis;
    dJointGetHingeAxis(joint.joint_, axis);
    // Setting the same axis again makes the present pose ODE's new zero. lastRawAngle_ must
    // follow, or integrate would count the jump as motion.
    dJointSetHingeAxis(joint.joint_, axis[0], axis[1], axis[2]);
    raw = dJointGetHingeAngle(joint.joint_);
    joint.lastRawAngle_ = raw;
  }
  // Shifts the limits into ODE's angle. With limits -1 and 4, position 0 gives hi = 4, beyond pi,
  // so no high stop is set; after re-zeroing at position 1.6, lo is -2.6 and hi is 2.4, and both
  // fit.
  const double lo = raw + (joint.lower_ - joint.position_);
  const double hi = raw + (joint.upper_ - joint.position_);
  // Opening the high stop first keeps the low one from passing it while the pair moves.
  dJointSetHingeParam(joint.joint_, dParamHiStop, dInfinity);
  dJointSetHingeParam(joint.joint_, dParamLoStop, lo < -M_PI ? -dInfinity : lo);
  dJointSetHingeParam(joint.joint_, dParamHiStop, hi > M_PI ? dInfinity : hi);
}

void WorldAccess::collide(void* data, dGeomID g1, dGeomID g2)
{
  auto& world = *static_cast<World*>(data);
  dBodyID b1 = dGeomGetBody(g1);
  dBodyID b2 = dGeomGetBody(g2);
  // Nothing awake: bodies at rest on each other or on static geometry stay as they are.
  if ((!b1 || !dBodyIsEnabled(b1)) && (!b2 || !dBodyIsEnabled(b2)))
    return;
  // Bodies joined by something other than a contact are skipped, since their joint already governs
  // how they meet.
  if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact))
    return;
  auto* c1 = static_cast<Collision*>(dGeomGetData(g1));
  auto* c2 = static_cast<Collision*>(dGeomGetData(g2));
  // Links of one model do not collide with each other.
  if (c1->owner_ == c2->owner_)
    return;

  const unsigned int maxContacts = world.physics_->ode_.maxContacts;
  thread_local std::vector<dContact> contacts;
  // At least one slot, so that contacts[0] exists even with a limit of 0. The buffer is kept per
  // thread to avoid an allocation for each pair.
  contacts.resize(std::max(1u, maxContacts));
  const int n = dCollide(g1, g2, static_cast<int>(contacts.size()), &contacts[0].geom,
                         sizeof(dContact));
  // The more slippery surface decides: 0.2 against 1.0 gives 0.2.
  const double mu = std::min(c1->Friction(), c2->Friction());
  for (int i = 0; i < n; ++i)
  {
    dContact& contact = contacts[i];
    // Makes mu a coefficient scaled by the normal force; without this flag ODE reads it as a fixed
    // force limit. Assigning the whole mode also switches off options left in the reused buffer.
    contact.surface.mode = dContactApprox1;
    contact.surface.mu = mu;
    dJointID joint = dJointCreateContact(world.world_, world.contacts_, &contact);
    // The bodies go in the same order as the geoms given to dCollide, because the contact normal
    // is defined relative to the first. A null body stands for the static world.
    dJointAttach(joint, b1, b2);
  }
}

// Replaces the earlier list rather than adding to it; configurations already built keep their
// directories.
void setModelPaths(const std::vector<std::string>& paths)
{
  std::lock_guard<std::mutex> lock(modelPathsMutex);
  extraModelPaths = paths;
}

sdf::ParserConfig parserConfig()
{
  sdf::ParserConfig config;
  std::vector<std::string> dirs;
  {
    std::lock_guard<std::mutex> lock(modelPathsMutex);
    // Copied so that the lock is not held while the configuration is built.
    dirs = extraModelPaths;
  }
  if (const char* env = std::getenv("GAZEBO_MODEL_PATH"))
  {
    std::stringstream parts(env);
    std::string dir;
    // Empty pieces are dropped: "/a::/b" gives /a and /b.
    while (std::getline(parts, dir, ':'))
      if (!dir.empty())
        dirs.push_back(dir);
  }
  for (const auto& dir : dirs)
    config.AddURIPath("model://", dir);
  // Nothing beyond the URI paths: a file that is not there is an error, not a search.
  config.SetFindCallback([](const std::string&) { return std::string(); });
  return config;
}

std::string describe(const sdf::Errors& errors)
{
  std::ostringstream out;
  // The separator goes before each message but the first, so there is no trailing newline and no
  // errors give an empty string.
  for (size_t i = 0; i < errors.size(); ++i)
    out << (i ? "\n" : "") << errors[i].Message();
  return out.str();
}

}  // namespace detail
}  // namespace sim_host
