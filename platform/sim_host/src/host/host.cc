/*
 * Runs one simulated world from loading to teardown. The constructor loads the system plugins, a
 * Load call parses the SDF, and finishWorld builds the world, its models and their plugins;
 * StartPhysics then steps it on a thread of its own. Large worlds may be split into a skeleton and
 * parts that are parsed one at a time. Entry points that run plugin or world code first make the
 * host's context current on their thread. Shutdown stops the thread before it takes anything down,
 * and the destructor calls it too.
 */
#include <sim_host/host.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gazebo/common/Events.hh>
#include <gazebo/gazebo.hh>
#include <gazebo/physics/physics.hh>

#include <sim_host/limits.h>

#include "plugin_loader.h"
#include "../log.h"
#include "../scene/include_check.h"
#include "../scene/scene_reader.h"
#include "../scene/sdf_parsing.h"
#include "../scene/world_splitter.h"
#include "stop_flag.h"
#include "../world/model_factory.h"
#include "../world/world_plugins.h"
#include "../world/world_state.h"

namespace sim_host
{

namespace
{
// The value of the element at a '/'-separated path below parent, or fallback.
template <typename T>
T childValue(const sdf::ElementPtr& parent, const std::string& path, const T& fallback)
{
  // Walks down one name at a time: "ode/solver/iters" goes from physics to ode, solver and iters.
  // HasElement is asked first because GetElement would add a missing child; a missing name makes
  // element null, which ends the loop and yields the fallback.
  sdf::ElementPtr element = parent;
  std::stringstream parts(path);
  std::string part;
  while (element && std::getline(parts, part, '/'))
    element = element->HasElement(part) ? element->GetElement(part) : sdf::ElementPtr();
  return element ? element->Get<T>() : fallback;
}

/// Takes over gravity and physics settings of a <world> element: all of
/// them, or none when one is out of range (false, with why in error).
bool configure(gazebo::physics::World& world, const sdf::ElementPtr& element, std::string& error)
{
  const auto gravity =
      element->HasElement("gravity") ? element->Get<ignition::math::Vector3d>("gravity") : world.Gravity();
  // From here on each check runs only while error is empty, so the first value out of range is the
  // one reported.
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
    // Both counts are read as double so that the limits see the number as written. Converted
    // first, a -1 for max_contacts would already have become something else by the time it was
    // checked.
    const double contacts = childValue<double>(physics, "max_contacts", ode.maxContacts);
    const double iterations = childValue<double>(physics, "ode/solver/iters", ode.iterations);
    error = limits::checkMaxContacts(contacts);
    if (error.empty())
      error = limits::checkSolverIterations(iterations);
    if (error.empty())
    {
      ode.maxContacts = static_cast<unsigned int>(contacts);
      ode.iterations = static_cast<int>(iterations);
    }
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
  // Up to here only local copies have changed, so a refused value leaves the world and its engine
  // as they were.
  world.SetGravity(gravity);
  engine->SetMaxStepSize(stepSize);
  engine->SetRealTimeUpdateRate(updateRate);
  return engine->SetOdeSettings(ode, error);
}

using Clock = std::chrono::steady_clock;

/// Sleeps until the step after the last one is due at the world's current
/// rate. A new rate or a stop ends the sleep at once, and the rate is read
/// again, so that no period of an old rate is slept out.
void awaitNextStep(const gazebo::physics::World& world, const std::atomic<bool>& stop, Clock::time_point& last)
{
  detail::Wakeup& wakeup = world.State()->pacing;
  while (!stop)
  {
    const double rate = world.Physics()->GetRealTimeUpdateRate();
    // A rate of zero or less means no pacing. Moving last along keeps the unpaced time from
    // counting as delay once a positive rate is set.
    if (rate <= 0.0)
    {
      last = Clock::now();
      return;
    }
    // Measured from the last due time, not from now, so the time the step took is part of the
    // period: at 1000 steps a second, a step of 0.3 ms leaves 0.7 ms to sleep.
    const Clock::time_point due =
        last + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const Clock::time_point now = Clock::now();
    // Far behind (a slow step or a stop in a debugger): resume the pace from now.
    if (now - due > std::chrono::milliseconds(100))
    {
      last = now;
      return;
    }
    // False means the due time was reached. Otherwise the wait was cut short, and the loop looks
    // at the stop flag and the rate again.
    if (!wakeup.waitUntil(due))
    {
      // Taking due instead of the current time keeps late wake-ups from adding up: if a step due
      // at 10 ms starts at 10.2 ms, the next at 1000 steps a second is still due at 11 ms.
      last = due;
      return;
    }
  }
}
}  // namespace

struct Host::Impl
{
  /// Builds the world of root for host, with its models and plugins.
  static bool loadSplitWorld(Host& host, const scene::SplitWorld& split, std::string& error);
  static bool finishWorld(Host& host, const sdf::Root& root, const std::vector<std::string>& modelParts,
                          std::string& error);

  std::vector<std::string> arguments;
  // Points into the strings of arguments, which must not be changed or resized once this is
  // filled.
  std::vector<char*> argv;
  std::thread physics;
  std::atomic<bool> stopPhysics{false};
};

Host::Host(const HostOptions& options)
  : impl_(new Impl), options_(options), context_(options.context ? options.context : HostContext::shared())
{
  HostContext::Scope scope(*context_);
  // The context may have served an earlier host, whose stop request would otherwise still stand.
  context_->stopFlag().clear();

  impl_->arguments = options.arguments;
  for (auto& argument : impl_->arguments)
    impl_->argv.push_back(&argument[0]);
  // The closing null follows the argv convention and is not counted: with two arguments argv has
  // three entries and Load is told 2.
  impl_->argv.push_back(nullptr);

  // A plugin that fails does not end construction. Each failure is logged, but systemPluginError_
  // keeps only the first.
  for (const auto& filename : options.systemPlugins)
  {
    std::string error;
    auto plugin =
        detail::createPlugin<gazebo::SystemPlugin>(filename, filename, gazebo::SYSTEM_PLUGIN,
                                                  detail::PluginSearch::ANYWHERE, error);
    if (!plugin)
    {
      error = "Failed to load system plugin " + filename + ": " + error;
      SIM_HOST_ERROR(error);
      if (systemPluginError_.empty())
        systemPluginError_ = error;
      continue;
    }
    try
    {
      plugin->Load(static_cast<int>(impl_->arguments.size()), impl_->argv.data());
      plugin->Init();
    }
    catch (const std::exception& e)
    {
      error = "System plugin " + filename + " threw while loading: " + e.what();
      SIM_HOST_ERROR(error);
      if (systemPluginError_.empty())
        systemPluginError_ = error;
    }
    // Also reached after Load or Init threw, so such a plugin stays alive until Shutdown.
    systemPlugins_.push_back(std::move(plugin));
  }
}

Host::~Host() { Shutdown(); }

bool Host::LoadWorldFile(const std::string& path, std::string& error)
{
  error = scene::checkIncludesOfFile(path, scene::modelDirectories(options_.modelPaths));
  if (!error.empty())
    return false;
  scene::SplitWorld split;
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  // A file that could not be opened skips the split, and root.Load below reports the failure. A
  // text that splitWorld declines is parsed whole in the same way.
  if (file && scene::splitWorld(text.str(), split))
    return Impl::loadSplitWorld(*this, split, error);
  sdf::Root root;
  const sdf::Errors errors = root.Load(path, scene::parserConfig(options_.modelPaths));
  if (!errors.empty())
  {
    error = scene::describe(errors);
    return false;
  }
  return Impl::finishWorld(*this, root, {}, error);
}

bool Host::LoadWorldString(const std::string& sdfText, std::string& error)
{
  error = scene::checkIncludes(sdfText, std::string(), scene::modelDirectories(options_.modelPaths),
                               scene::IncludeSource::ANYWHERE);
  if (!error.empty())
    return false;
  scene::SplitWorld split;
  if (scene::splitWorld(sdfText, split))
    return Impl::loadSplitWorld(*this, split, error);
  sdf::Root root;
  const sdf::Errors errors = root.LoadSdfString(sdfText, scene::parserConfig(options_.modelPaths));
  if (!errors.empty())
  {
    error = scene::describe(errors);
    return false;
  }
  return Impl::finishWorld(*this, root, {}, error);
}

bool Host::Impl::loadSplitWorld(Host& host, const scene::SplitWorld& split, std::string& error)
{
  sdf::Root root;
  const sdf::Errors errors = root.LoadSdfString(split.skeleton, scene::parserConfig(host.options_.modelPaths));
  if (!errors.empty())
  {
    error = scene::describe(errors);
    return false;
  }
  const bool loaded = finishWorld(host, root, split.parts, error);
  // The parts' trees are freed but their pages stay with the allocator unless handed back.
  malloc_trim(0);
  return loaded;
}

bool Host::Impl::finishWorld(Host& host, const sdf::Root& root, const std::vector<std::string>& modelParts,
                             std::string& error)
{
  // A reference to the host's own pointer, so each reset on a failure path below leaves the host
  // without a world and free to load again.
  gazebo::physics::WorldPtr& world = host.world_;
  HostContext::Scope scope(*host.context_);
  if (world)
  {
    error = "this host already has a world";
    return false;
  }
  const sdf::World* sdfWorld = root.WorldCount() > 0 ? root.WorldByIndex(0) : nullptr;
  if (!sdfWorld)
  {
    error = "the SDF holds no <world>";
    return false;
  }

  world.reset(new gazebo::physics::World(sdfWorld->Name(), host.options_.modelPaths, host.context_));
  // Registered before any plugin is loaded, so that code asking the context for the world by name
  // finds it.
  host.context_->addWorld(world);
  world->State()->joinFixedLinks = host.options_.joinFixedLinks;
  if (!configure(*world, sdfWorld->Element(), error))
  {
    world.reset();
    return false;
  }
  for (sdf::ElementPtr plugin = sdfWorld->Element()->FindElement("plugin"); plugin;
       plugin = plugin->GetNextElement("plugin"))
    world->LoadPlugin(plugin->Get<std::string>("filename"), plugin->Get<std::string>("name"), plugin);

  // Descriptions are kept beside the built models because the model plugins are loaded from them
  // in a second pass, when all models exist.
  std::vector<std::pair<scene::ModelDescription, detail::BuiltModel>> models;
  // A world with a model the host refuses does not start: nothing of it would run as written.
  const auto build = [&](const sdf::Model& sdfModel) {
    scene::ModelDescription description;
    detail::BuiltModel built;
    if (scene::SceneReader::readModel(sdfModel, sdfModel.Name(), scene::SceneReader::worldPlacement(sdfModel),
                                      description, error))
      built = detail::ModelFactory::build(world, description, error);
    // Covers both failures: if readModel refuses the model, the factory is not called and
    // built.model is still null.
    if (!built.model)
      return false;
    models.emplace_back(std::move(description), std::move(built));
    return true;
  };
  for (uint64_t i = 0; i < sdfWorld->ModelCount(); ++i)
  {
    if (!build(*sdfWorld->ModelByIndex(i)))
    {
      world.reset();
      return false;
    }
  }
  // Each part read alone, its trees gone before the next is read.
  for (const std::string& part : modelParts)
  {
    sdf::Root partRoot;
    const sdf::Errors errors = partRoot.LoadSdfString(part, scene::parserConfig(host.options_.modelPaths));
    if (!errors.empty())
      error = scene::describe(errors);
    const sdf::World* partWorld = errors.empty() && partRoot.WorldCount() > 0 ? partRoot.WorldByIndex(0) : nullptr;
    bool built = partWorld != nullptr;
    for (uint64_t i = 0; built && i < partWorld->ModelCount(); ++i)
      built = build(*partWorld->ModelByIndex(i));
    if (!built)
    {
      world.reset();
      return false;
    }
  }

  // The order matters to plugins: listeners hear of the world once all its models are built, then
  // the world plugins are started, and the model plugins are loaded last.
  host.context_->worldCreated->Signal(world->Name());
  world->State()->plugins.start(world);
  for (auto& model : models)
    detail::loadModelPlugins(model.second.model, *model.second.record, model.first, world->State()->servedNames);
  return true;
}

void Host::StartPhysics(bool paced)
{
  // The thread stays joinable after its loop has ended by itself, for instance at the step limit,
  // so StopPhysics must be called before a new start takes effect.
  if (!world_ || impl_->physics.joinable())
    return;
  // An earlier StopPhysics left this true, and the new loop would end before its first step.
  impl_->stopPhysics = false;
  impl_->physics = std::thread(&Host::PhysicsLoop, this, paced);
}

void Host::StopPhysics()
{
  // Set before the wake-up: a loop woken first could still read false and go back to sleep for the
  // rest of the period.
  impl_->stopPhysics = true;
  if (world_)
    world_->State()->pacing.wake();
  if (impl_->physics.joinable())
    impl_->physics.join();
}

void Host::PhysicsLoop(bool paced)
{
  // The current context is kept per thread, so the scope of the thread that called StartPhysics
  // does not reach this one.
  HostContext::Scope scope(*context_);
  Clock::time_point last = Clock::now();
  uint64_t steps = 0;
  while (!impl_->stopPhysics)
  {
    if (world_->IsPaused())
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Keeps the pause from counting as delay, which the pacing would otherwise try to catch up
      // on after resuming.
      last = Clock::now();
      continue;
    }
    world_->Step(1);
    // A limit of zero means none. Only steps made by this run of the loop count, not paused
    // rounds: with a limit of 3 it returns right after the third step. It can only request the
    // stop, as a thread cannot join itself.
    if (maxSteps_ > 0 && ++steps >= maxSteps_)
    {
      SIM_HOST_INFO("Stopping after " << steps << " steps");
      context_->stopFlag().request();
      return;
    }
    if (paced)
      awaitNextStep(*world_, impl_->stopPhysics, last);
  }
}

void Host::Shutdown()
{
  if (shutDown_)
    return;
  // Set first, so that the destructor after an explicit Shutdown, or a call from within the
  // teardown, does nothing.
  shutDown_ = true;
  HostContext::Scope scope(*context_);
  // Must come before the plugins go, or a step could still call into one being destroyed. Model
  // plugins go before world plugins, system plugins in reverse order of loading, and the host's
  // hold on the world is released last.
  StopPhysics();
  context_->stop->Signal();
  if (world_)
  {
    world_->DestroyModelPlugins();
    world_->DestroyPlugins();
  }
  while (!systemPlugins_.empty())
    systemPlugins_.pop_back();
  world_.reset();
}

}  // namespace sim_host
