/*
 * Runs a simulated world: lookup of its entities, gravity, plugins, model insertion and stepping,
 * along with a process-wide registry of worlds. A step signals the begin event, integrates and
 * signals the end event. Separate mutexes guard the model list, the plugin lists, stepping and the
 * registry, while simulation time, iterations and gravity are read under the physics update mutex.
 * Plugin code is loaded and destroyed without the plugin mutex held, so that it can call back into
 * the world.
 */
#include <gazebo/common/Events.hh>
#include <gazebo/physics/physics.hh>

#include <ode/ode.h>

#include <algorithm>
#include <mutex>

#include <sim_host/limits.h>

#include "log.h"
#include "model_builder.h"
#include "plugin_loader.h"
#include "world_access.h"

namespace gazebo
{
namespace physics
{

using Lock = std::lock_guard<boost::recursive_mutex>;

namespace
{
std::mutex registryMutex;
// Weak pointers, so being registered does not keep a world alive.
std::vector<boost::weak_ptr<World>> registry;
}  // namespace

World::World(const std::string& name) : name_(name) {}

World::~World()
{
  // Entities may outlive the world; they must not reach into freed ODE objects.
  sim_host::detail::WorldAccess::teardown(*this);
  if (contacts_)
    dJointGroupDestroy(contacts_);
  if (space_)
    dSpaceDestroy(space_);
  if (world_)
    dWorldDestroy(world_);
}

Model_V World::Models() const
{
  std::lock_guard<std::mutex> lock(modelsMutex_);
  // Returns a copy, which lets callers walk the models without holding the mutex.
  return models_;
}

unsigned int World::ModelCount() const
{
  std::lock_guard<std::mutex> lock(modelsMutex_);
  return static_cast<unsigned int>(models_.size());
}

ModelPtr World::ModelByName(const std::string& name) const
{
  std::lock_guard<std::mutex> lock(modelsMutex_);
  for (const auto& model : models_)
    if (model->GetName() == name)
      return model;
  return ModelPtr();
}

EntityPtr World::EntityByName(const std::string& name) const
{
  // Works on a snapshot of the list. Models match by plain name, links and collisions by scoped
  // name, and the first match in depth-first order wins.
  for (const auto& model : Models())
  {
    if (model->GetName() == name)
      return model;
    for (const auto& link : model->GetLinks())
    {
      if (link->GetScopedName() == name)
        return link;
      for (const auto& collision : link->GetCollisions())
        if (collision->GetScopedName() == name)
          return collision;
    }
  }
  return EntityPtr();
}

common::Time World::SimTime() const
{
  // The mutex is recursive, so a thread that already holds it can still ask for the time.
  Lock lock(*physics_->GetPhysicsUpdateMutex());
  return simTime_;
}

uint64_t World::Iterations() const
{
  Lock lock(*physics_->GetPhysicsUpdateMutex());
  return iterations_;
}

ignition::math::Vector3d World::Gravity() const
{
  Lock lock(*physics_->GetPhysicsUpdateMutex());
  return gravity_;
}

void World::SetGravity(const ignition::math::Vector3d& gravity)
{
  // Checked before the lock is taken, so a refused value changes neither gravity_ nor ODE.
  const std::string error = sim_host::limits::checkGravity(gravity);
  if (!error.empty())
  {
    SIM_HOST_ERROR("World " << name_ << ": gravity left as it was: " << error);
    return;
  }
  Lock lock(*physics_->GetPhysicsUpdateMutex());
  gravity_ = gravity;
  dWorldSetGravity(world_, gravity.X(), gravity.Y(), gravity.Z());
  // ODE does not integrate disabled bodies, so a resting one would not respond to the new gravity
  // until something else woke it.
  sim_host::detail::WorldAccess::wakeAll(*this);
}

void World::SetPaused(bool paused) { paused_ = paused; }

void World::LoadPlugin(const std::string& filename, const std::string& name, sdf::ElementPtr sdf)
{
  {
    std::lock_guard<std::mutex> lock(pluginsMutex_);
    // Until plugins are started, requests are only queued. The flag is tested under the same mutex
    // as the push, so a request cannot slip between the two.
    if (!pluginsStarted_)
    {
      pendingPlugins_.push_back(PendingPlugin{filename, name, sdf});
      return;
    }
  }
  // Called after the lock's scope has closed: LoadPluginNow takes the same non-recursive mutex and
  // would deadlock otherwise.
  LoadPluginNow(PendingPlugin{filename, name, sdf});
}

void World::LoadPluginNow(const PendingPlugin& pending)
{
  std::string error;
  auto plugin = sim_host::detail::createPlugin<WorldPlugin>(
      pending.filename, pending.name, WORLD_PLUGIN, sim_host::detail::PluginSearch::ANYWHERE, error);
  if (!plugin)
  {
    SIM_HOST_ERROR("Failed to load world plugin '" << pending.name << "' from " << pending.filename
                                                   << ": " << error);
    return;
  }
  sdf::ElementPtr element = pending.sdf ? pending.sdf : sdf::ElementPtr(new sdf::Element());
  // Stays valid after the move below, which transfers ownership but leaves the plugin object where
  // it is.
  WorldPlugin* raw = plugin.get();
  {
    std::lock_guard<std::mutex> lock(pluginsMutex_);
    plugins_.push_back(std::move(plugin));
  }
  try
  {
    // Runs without pluginsMutex_, since a plugin may call LoadPlugin from here. If Load throws,
    // Init is skipped, but the plugin stays in plugins_ and is destroyed with the others.
    raw->Load(shared_from_this(), element);
    raw->Init();
  }
  catch (const std::exception& e)
  {
    SIM_HOST_ERROR("World plugin '" << pending.name << "' threw while loading: " << e.what());
  }
}

void World::DestroyPlugins()
{
  std::vector<std::unique_ptr<WorldPlugin>> plugins;
  {
    std::lock_guard<std::mutex> lock(pluginsMutex_);
    // Takes the list out under the lock, so the destructors below run without it.
    plugins.swap(plugins_);
  }
  // Destroys from the back, so the plugin added last goes first.
  while (!plugins.empty())
    plugins.pop_back();
}

void World::DestroyModelPlugins()
{
  for (const auto& model : Models())
    model->DestroyPlugins();
}

bool World::InsertModelSdf(const std::string& sdfText, const std::string& modelName,
                           const ignition::math::Pose3d& pose, std::string& error)
{
  using sim_host::detail::ModelBuilder;
  using sim_host::detail::WorldAccess;
  // Owns the parsed model that sdfModel points to, so it has to live until the insertion is
  // finished.
  sdf::Root root;
  const sdf::Model* sdfModel = ModelBuilder::parse(sdfText, root, error);
  if (!sdfModel)
    return false;
  const std::string name = modelName.empty() ? sdfModel->Name() : modelName;
  const ignition::math::Pose3d placement = ModelBuilder::placement(pose, *sdfModel);
  // Checked before any library is opened; its plugins exist before it goes in.
  std::vector<WorldAccess::ModelPluginToLoad> plugins;
  // The order matters: || stops at a failed check, so createModelPlugins is not reached for a
  // model that would be refused.
  if (!ModelBuilder::check(*sdfModel, name, placement, error) ||
      !WorldAccess::createModelPlugins(sdfModel->Element(), name, plugins, error))
    return false;
  ModelPtr model = ModelBuilder::add(shared_from_this(), *sdfModel, name, placement, error);
  if (!model)
    return false;
  // Comes last because the plugins are loaded with the model that add has returned.
  WorldAccess::loadModelPlugins(model, plugins);
  return true;
}

void World::Step(unsigned int steps)
{
  // Held for the whole batch, so the steps of two concurrent callers do not interleave.
  std::lock_guard<std::mutex> lock(stepMutex_);
  // Done on each call, since the calling thread may differ from the one that stepped before.
  physics_->InitForThread();
  for (unsigned int i = 0; i < steps; ++i)
    StepOnce();
}

void World::StepOnce()
{
  common::UpdateInfo info;
  info.worldName = name_;
  // The time before this step's integration, so begin callbacks see the state they are about to
  // change.
  info.simTime = SimTime();
  info.realTime = common::Time::GetWallTime() - wallStart_;
  try
  {
    event::Events::worldUpdateBegin->Signal(info);
  }
  catch (const std::exception& e)
  {
    SIM_HOST_ERROR("A world-update-begin callback threw: " << e.what());
  }

  sim_host::detail::WorldAccess::integrate(*this);

  try
  {
    event::Events::worldUpdateEnd->Signal();
  }
  catch (const std::exception& e)
  {
    SIM_HOST_ERROR("A world-update-end callback threw: " << e.what());
  }
}

WorldPtr get_world(const std::string& name)
{
  std::lock_guard<std::mutex> lock(registryMutex);
  for (const auto& weak : registry)
  {
    WorldPtr world = weak.lock();
    // An empty name matches the first world still alive, in order of registration. Expired entries
    // are passed over.
    if (world && (name.empty() || world->Name() == name))
      return world;
  }
  return WorldPtr();
}

}  // namespace physics
}  // namespace gazebo

namespace sim_host
{
namespace detail
{

void registerWorld(const gazebo::physics::WorldPtr& world)
{
  std::lock_guard<std::mutex> lock(gazebo::physics::registryMutex);
  gazebo::physics::registry.push_back(world);
}

void unregisterWorld(const gazebo::physics::World* world)
{
  std::lock_guard<std::mutex> lock(gazebo::physics::registryMutex);
  auto& r = gazebo::physics::registry;
  r.erase(std::remove_if(r.begin(), r.end(),
                         [world](const boost::weak_ptr<gazebo::physics::World>& w) {
                           auto p = w.lock();
                           // Entries whose world is already gone are removed along with the
                           // requested one.
                           return !p || p.get() == world;
                         }),
          r.end());
}

}  // namespace detail
}  // namespace sim_host
