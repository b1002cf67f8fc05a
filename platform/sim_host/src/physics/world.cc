/*
 * World is the public face of a shared WorldState, which holds the engine, models, plugins, clock
 * and locks. Step is the main path: it signals the begin event, advances the engine and the clock
 * under the physics lock, freezes models that failed, and signals the end event. The model list
 * has a mutex of its own, and stepMutex keeps whole batches of steps apart. Loading plugins,
 * inserting models and stepping run inside a HostContext::Scope, the context through which
 * get_world looks up its worlds.
 */
#include <gazebo/common/Events.hh>
#include <gazebo/physics/physics.hh>

#include <algorithm>
#include <mutex>

#include <sim_host/host_context.h>
#include <sim_host/limits.h>

#include "../engine/ode/ode_engine.h"
#include "../log.h"
#include "../scene/include_check.h"
#include "../scene/scene_reader.h"
#include "../scene/sdf_parsing.h"
#include "../world/model_factory.h"
#include "../world/world_plugins.h"
#include "../world/world_state.h"

namespace gazebo
{
namespace physics
{

using Lock = std::lock_guard<boost::recursive_mutex>;

using sim_host::HostContext;

namespace
{
/// Holds every model with a body the step could not integrate where it
/// stands, at rest, so that the rest of the world steps on.
void freezeFaultyModels(sim_host::detail::WorldState& state)
{
  // Models already dealt with in this call, so two faulty bodies of one model cause a single pass.
  std::vector<std::string> frozen;
  for (const sim_host::engine::BodyFault& fault : state.faults)
  {
    // A fault without a body concerns the step as a whole, so there is no model to hold. The
    // message is limited to one in ten seconds because this can recur step after step.
    if (fault.body == sim_host::engine::kNone)
    {
      ROS_ERROR_STREAM_THROTTLE(10.0, "World " << state.name << ": step " << state.iterations
                                               << " undone: " << fault.what);
      continue;
    }
    const auto& owner = state.bodyOwners[fault.body];
    if (std::find(frozen.begin(), frozen.end(), owner.model) != frozen.end())
      continue;
    frozen.push_back(owner.model);
    // The index into bodyOwners is the body id. With owners arm, cart, arm and a fault in body 0,
    // bodies 0 and 2 are frozen and the cart goes on.
    for (std::size_t body = 0; body < state.bodyOwners.size(); ++body)
      if (state.bodyOwners[body].model == owner.model)
        state.engine->freezeBody(static_cast<sim_host::engine::BodyId>(body));
    // Once per model: a frozen body that a broken step touches again is only put back.
    if (!state.frozenModels.insert(owner.model).second)
      continue;
    SIM_HOST_ERROR("World " << state.name << ": model '" << owner.model << "' frozen in step " << state.iterations
                            << ": its link '" << owner.link << "' reached " << fault.what
                            << "; the model stays where it stood before the step, at rest");
  }
}
}  // namespace

World::World(const std::string& name, const std::vector<std::string>& modelPaths,
             std::shared_ptr<HostContext> context)
  : name_(name),
    state_(std::make_shared<sim_host::detail::WorldState>(
        name, modelPaths, std::move(context),
        std::unique_ptr<sim_host::engine::Engine>(new sim_host::engine::ode::OdeEngine())))
{
  // Needs state_ to exist already. The state owns the PhysicsEngine, which points back weakly, so
  // the two do not keep each other alive.
  state_->physics.reset(new PhysicsEngine(state_));
  std::string unused;
  // Not a no-op: the setters also forward to the engine, which thereby starts with the same values
  // that the getters report.
  state_->physics->SetOdeSettings(state_->physics->GetOdeSettings(), unused);
  state_->physics->SetAutoDisable(state_->physics->GetAutoDisable());
}

World::~World() { state_->context->removeWorld(this); }

Model_V World::Models() const
{
  std::lock_guard<std::mutex> lock(state_->modelsMutex);
  // Returns a copy, so callers can walk the models without holding modelsMutex.
  return state_->models;
}

unsigned int World::ModelCount() const
{
  std::lock_guard<std::mutex> lock(state_->modelsMutex);
  return static_cast<unsigned int>(state_->models.size());
}

ModelPtr World::ModelByName(const std::string& name) const
{
  std::lock_guard<std::mutex> lock(state_->modelsMutex);
  for (const auto& model : state_->models)
    if (model->GetName() == name)
      return model;
  return ModelPtr();
}

EntityPtr World::EntityByName(const std::string& name) const
{
  // Models match by plain name, links and collisions by scoped name: "arm", "arm::hand",
  // "arm::hand::palm". The search is depth first and the first match wins.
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
  Lock lock(state_->mutex());
  return state_->simTime;
}

uint64_t World::Iterations() const
{
  Lock lock(state_->mutex());
  return state_->iterations;
}

PhysicsEnginePtr World::Physics() const { return state_->physics; }

ignition::math::Vector3d World::Gravity() const
{
  Lock lock(state_->mutex());
  return state_->gravity;
}

void World::SetGravity(const ignition::math::Vector3d& gravity)
{
  // Checked before the lock is taken; a refused vector leaves both the state and the engine as
  // they were.
  const std::string error = sim_host::limits::checkGravity(gravity);
  if (!error.empty())
  {
    SIM_HOST_ERROR("World " << name_ << ": gravity left as it was: " << error);
    return;
  }
  Lock lock(state_->mutex());
  // The copy for readers and the engine's value change under one lock, so a step cannot fall
  // between them.
  state_->gravity = gravity;
  state_->engine->setGravity(gravity);
}

bool World::IsPaused() const { return state_->paused; }
// Only sets the flag; Step does not consult it, so whoever calls Step has to.
void World::SetPaused(bool paused) { state_->paused = paused; }

void World::LoadPlugin(const std::string& filename, const std::string& name, sdf::ElementPtr sdf)
{
  HostContext::Scope scope(*state_->context);
  state_->plugins.load(shared_from_this(), {filename, name, sdf});
}

void World::DestroyPlugins() { state_->plugins.destroy(); }

void World::DestroyModelPlugins()
{
  for (const auto& model : Models())
    model->DestroyPlugins();
}

// Goes from checking includes through parsing and reading to creating plugins, building the model
// and loading the plugins. A failure in one of the stages up to the build returns false with the
// reason in error.
bool World::InsertModelSdf(const std::string& sdfText, const std::string& modelName,
                           const ignition::math::Pose3d& pose, std::string& error)
{
  using namespace sim_host;
  HostContext::Scope scope(*state_->context);
  // Read without a lock of the world's: only regular files of the model path, and bounded.
  error = scene::checkIncludes(sdfText, std::string(), scene::modelDirectories(state_->modelPaths),
                               scene::IncludeSource::MODEL_PATH_ONLY);
  if (!error.empty())
    return false;
  // Has to outlive sdfModel, which points into it.
  sdf::Root root;
  const sdf::Model* sdfModel =
      scene::parseModel(sdfText, scene::parserConfig(state_->modelPaths), root, error);
  if (!sdfModel)
    return false;
  scene::ModelDescription description;
  // An empty name falls back to the one in the SDF text.
  const std::string name = modelName.empty() ? sdfModel->Name() : modelName;
  if (!scene::SceneReader::readModel(*sdfModel, name, scene::SceneReader::insertionPlacement(pose, *sdfModel),
                                     description, error))
    return false;
  // Its plugins exist, and the names they would serve are the model's, before it goes in.
  std::vector<detail::ModelPluginToLoad> plugins;
  detail::ServedNames::Claim servedNames;
  if (!detail::createModelPlugins(description, state_->servedNames, servedNames, plugins, error))
    return false;
  detail::BuiltModel built = detail::ModelFactory::build(shared_from_this(), description, error);
  if (!built.model)
    return false;
  // The claim stays local until the build has succeeded; from here the record owns it, and
  // Model::DestroyPlugins gives it up. It moves before the plugins load, so the names are already
  // tied to the model by then.
  built.record->servedNames = std::move(servedNames);
  detail::loadModelPlugins(built.model, *built.record, plugins);
  return true;
}

void World::Step(unsigned int steps)
{
  // Held for the whole batch, callbacks included, and not recursive: a callback of this world must
  // not call Step on it.
  std::lock_guard<std::mutex> lock(state_->stepMutex);
  HostContext& context = *state_->context;
  HostContext::Scope scope(context);
  for (unsigned int i = 0; i < steps; ++i)
  {
    common::UpdateInfo info;
    info.worldName = name_;
    // The begin event carries the time before the step, so the first one of a new world reports
    // its starting time.
    info.simTime = SimTime();
    info.realTime = common::Time::GetWallTime() - state_->wallStart;
    try
    {
      // Signalled without the physics lock, so a callback that waits for another thread using the
      // world does not hold that thread up. A standard exception is logged and the step still
      // runs.
      context.worldUpdateBegin->Signal(info);
    }
    catch (const std::exception& e)
    {
      SIM_HOST_ERROR("A world-update-begin callback threw: " << e.what());
    }
    {
      Lock physicsLock(state_->mutex());
      // Read once under the lock, so the engine and the clock advance by the same amount. At
      // 0.001, Step(1000) adds one second.
      const double stepSize = state_->physics->GetMaxStepSize();
      if (!state_->engine->step(stepSize, state_->faults))
        freezeFaultyModels(*state_);
      // Counts faulty steps too. The new number is also what makes Joint::SetForce begin a fresh
      // sum.
      ++state_->iterations;
      state_->simTime += common::Time(stepSize);
    }
    try
    {
      context.worldUpdateEnd->Signal();
    }
    catch (const std::exception& e)
    {
      SIM_HOST_ERROR("A world-update-end callback threw: " << e.what());
    }
  }
}

// Searches the current host context, so the result depends on the scope in which the caller runs.
WorldPtr get_world(const std::string& name) { return sim_host::HostContext::current().world(name); }

}  // namespace physics
}  // namespace gazebo
