/*
 * Runs a simulation from plugin loading to teardown. The constructor loads system plugins, a
 * LoadWorld call parses SDF and passes it to FinishWorld, and PhysicsLoop then steps the world on
 * its own thread. That thread ends when StopPhysics sets an atomic flag or when the step limit is
 * reached; the latter also raises the process-wide stop flag. Shutdown takes everything down in a
 * fixed order and does so once.
 */
#include <sim_host/host.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gazebo/common/Events.hh>
#include <gazebo/gazebo.hh>
#include <gazebo/physics/physics.hh>

#include "log.h"
#include "model_builder.h"
#include "plugin_loader.h"
#include "stop_flag.h"
#include "world_access.h"

namespace sim_host
{

namespace detail
{
StopFlag& stopFlag()
{
  static StopFlag flag;
  return flag;
}
}  // namespace detail

// argv points into the strings of arguments, so that vector must not change once argv is filled.
struct Host::Impl
{
  std::vector<std::string> arguments;
  std::vector<char*> argv;
  std::thread physics;
  std::atomic<bool> stopPhysics{false};
};

Host::Host(const HostOptions& options) : impl_(new Impl), options_(options)
{
  // The flag belongs to the process: a request left by an earlier host would stop this one at
  // once.
  detail::stopFlag().clear();
  detail::setModelPaths(options.modelPaths);

  impl_->arguments = options.arguments;
  for (auto& argument : impl_->arguments)
    impl_->argv.push_back(&argument[0]);
  // Closes the array as C's argv does; the count passed to Load leaves this entry out.
  impl_->argv.push_back(nullptr);

  for (const auto& filename : options.systemPlugins)
  {
    std::string error;
    auto plugin =
        detail::createPlugin<gazebo::SystemPlugin>(filename, filename, gazebo::SYSTEM_PLUGIN,
                                                  detail::PluginSearch::ANYWHERE, error);
    if (!plugin)
    {
      SIM_HOST_ERROR("Failed to load system plugin " << filename << ": " << error);
      continue;
    }
    try
    {
      plugin->Load(static_cast<int>(impl_->arguments.size()), impl_->argv.data());
      plugin->Init();
    }
    catch (const std::exception& e)
    {
      SIM_HOST_ERROR("System plugin " << filename << " threw while loading: " << e.what());
    }
    // A plugin that threw is kept as well, and is destroyed with the others in Shutdown.
    systemPlugins_.push_back(std::move(plugin));
  }
}

Host::~Host() { Shutdown(); }

bool Host::LoadWorldFile(const std::string& path, std::string& error)
{
  sdf::Root root;
  const sdf::Errors errors = root.Load(path, detail::parserConfig());
  if (!errors.empty())
  {
    error = detail::describe(errors);
    return false;
  }
  return FinishWorld(root, error);
}

bool Host::LoadWorldString(const std::string& sdfText, std::string& error)
{
  sdf::Root root;
  const sdf::Errors errors = root.LoadSdfString(sdfText, detail::parserConfig());
  if (!errors.empty())
  {
    error = detail::describe(errors);
    return false;
  }
  return FinishWorld(root, error);
}

bool Host::FinishWorld(const sdf::Root& root, std::string& error)
{
  if (world_)
  {
    error = "this host already has a world";
    return false;
  }
  // Only the first world is used.
  const sdf::World* sdfWorld = root.WorldCount() > 0 ? root.WorldByIndex(0) : nullptr;
  if (!sdfWorld)
  {
    error = "the SDF holds no <world>";
    return false;
  }

  world_ = detail::WorldAccess::create(sdfWorld->Name());
  if (!detail::WorldAccess::configure(*world_, sdfWorld->Element(), error))
  {
    world_.reset();
    return false;
  }
  // Only queued here: they are loaded by startPlugins, once all models exist and world-created has
  // been raised.
  detail::WorldAccess::queueWorldPlugins(*world_, sdfWorld->Element());
  for (uint64_t i = 0; i < sdfWorld->ModelCount(); ++i)
  {
    const sdf::Model& sdfModel = *sdfWorld->ModelByIndex(i);
    ignition::math::Pose3d placement;
    if (!sdfModel.SemanticPose().Resolve(placement, "world").empty())
      placement = sdfModel.RawPose();
    // A world with a model the host refuses does not start: nothing of it would run as written.
    if (!detail::ModelBuilder::add(world_, sdfModel, sdfModel.Name(), placement, error))
    {
      world_.reset();
      return false;
    }
  }

  gazebo::event::Events::worldCreated->Signal(world_->Name());
  detail::WorldAccess::startPlugins(*world_);
  // Models() returns a copy, so a plugin that inserts a model does not disturb this loop;
  // InsertModelSdf loads that model's plugins itself.
  for (const auto& model : world_->Models())
    detail::WorldAccess::loadModelPlugins(model);
  return true;
}

void Host::StartPhysics(bool paced)
{
  // The thread stays joinable after reaching its step limit, so StopPhysics must be called before
  // physics can start again.
  if (!world_ || impl_->physics.joinable())
    return;
  impl_->stopPhysics = false;
  impl_->physics = std::thread(&Host::PhysicsLoop, this, paced);
}

void Host::StopPhysics()
{
  impl_->stopPhysics = true;
  if (impl_->physics.joinable())
    impl_->physics.join();
}

void Host::PhysicsLoop(bool paced)
{
  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now();
  uint64_t steps = 0;
  while (!impl_->stopPhysics)
  {
    if (world_->IsPaused())
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Without moving the deadline along, the loop would rush through steps after a pause to
      // catch up.
      next = Clock::now();
      continue;
    }
    world_->Step(1);
    // Steps are counted only while a limit is set, and from 0 for each start of the thread.
    if (maxSteps_ > 0 && ++steps >= maxSteps_)
    {
      SIM_HOST_INFO("Stopping after " << steps << " steps");
      gazebo::RequestStop();
      return;
    }
    // Read after each step, so a changed rate takes effect at once; a rate of 0 means no pacing.
    const double rate = paced ? world_->Physics()->GetRealTimeUpdateRate() : 0.0;
    if (rate <= 0.0)
      continue;
    // Deadlines add up instead of being measured from now. At 1000 steps per second each is 1 ms
    // later; after a 3 ms step the loop is 2 ms behind, and the next steps run without sleeping
    // until that is made up.
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const Clock::time_point now = Clock::now();
    // Far behind (a slow step or a stop in a debugger): resume the pace from now.
    if (now - next > std::chrono::milliseconds(100))
      next = now;
    else
      std::this_thread::sleep_until(next);
  }
}

void Host::Shutdown()
{
  if (shutDown_)
    return;
  // Set before the work starts, so that a second call, such as the destructor's, returns at once.
  shutDown_ = true;
  // Joined first, so this thread takes no step while plugins are being destroyed.
  StopPhysics();
  gazebo::event::Events::stop->Signal();
  if (world_)
  {
    world_->DestroyModelPlugins();
    world_->DestroyPlugins();
  }
  // Popping one at a time destroys the last loaded first, an order that clear() does not promise.
  while (!systemPlugins_.empty())
    systemPlugins_.pop_back();
  world_.reset();
}

}  // namespace sim_host
