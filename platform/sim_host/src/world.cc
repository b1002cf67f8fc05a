#include <gazebo/common/Events.hh>
#include <gazebo/physics/physics.hh>

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>

#include "log.h"
#include "model_builder.h"
#include "ode_math.h"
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
  Lock lock(*physics_->GetPhysicsUpdateMutex());
  gravity_ = gravity;
  dWorldSetGravity(world_, gravity.X(), gravity.Y(), gravity.Z());
}

void World::SetPaused(bool paused) { paused_ = paused; }

void World::LoadPlugin(const std::string& filename, const std::string& name, sdf::ElementPtr sdf)
{
  {
    std::lock_guard<std::mutex> lock(pluginsMutex_);
    if (!pluginsStarted_)
    {
      pendingPlugins_.push_back(PendingPlugin{filename, name, sdf});
      return;
    }
  }
  LoadPluginNow(PendingPlugin{filename, name, sdf});
}

void World::LoadPluginNow(const PendingPlugin& pending)
{
  std::string error;
  auto plugin = sim_host::detail::createPlugin<WorldPlugin>(pending.filename, pending.name,
                                                            WORLD_PLUGIN, error);
  if (!plugin)
  {
    SIM_HOST_ERROR("Failed to load world plugin '" << pending.name << "' from " << pending.filename
                                                   << ": " << error);
    return;
  }
  sdf::ElementPtr element = pending.sdf ? pending.sdf : sdf::ElementPtr(new sdf::Element());
  WorldPlugin* raw = plugin.get();
  {
    std::lock_guard<std::mutex> lock(pluginsMutex_);
    plugins_.push_back(std::move(plugin));
  }
  try
  {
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
    plugins.swap(plugins_);
  }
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
  ModelPtr model = sim_host::detail::ModelBuilder::insertFromText(shared_from_this(), sdfText,
                                                                  modelName, pose, error);
  if (!model)
    return false;
  sim_host::detail::WorldAccess::loadModelPlugins(model);
  return true;
}

void World::Step(unsigned int steps)
{
  std::lock_guard<std::mutex> lock(stepMutex_);
  physics_->InitForThread();
  for (unsigned int i = 0; i < steps; ++i)
    StepOnce();
}

void World::StepOnce()
{
  common::UpdateInfo info;
  info.worldName = name_;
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
}

WorldPtr get_world(const std::string& name)
{
  std::lock_guard<std::mutex> lock(registryMutex);
  for (const auto& weak : registry)
  {
    WorldPtr world = weak.lock();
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

double childDouble(const sdf::ElementPtr& parent, const std::string& path, double fallback)
{
  sdf::ElementPtr element = parent;
  std::stringstream parts(path);
  std::string part;
  while (element && std::getline(parts, part, '/'))
    element = element->HasElement(part) ? element->GetElement(part) : sdf::ElementPtr();
  return element ? element->Get<double>() : fallback;
}
}  // namespace

WorldPtr WorldAccess::create(const std::string& name)
{
  std::call_once(odeInitialised, [] { dInitODE2(0); });
  dAllocateODEDataForThread(dAllocateMaskAll);
  WorldPtr world(new World(name));
  world->physics_.reset(new gazebo::physics::PhysicsEngine(world));
  world->world_ = dWorldCreate();
  world->space_ = dHashSpaceCreate(nullptr);
  world->contacts_ = dJointGroupCreate(0);
  world->wallStart_ = gazebo::common::Time::GetWallTime();
  dWorldSetGravity(world->world_, 0, 0, -9.8);
  std::string unused;
  world->physics_->SetOdeSettings(world->physics_->GetOdeSettings(), unused);
  {
    std::lock_guard<std::mutex> lock(gazebo::physics::registryMutex);
    gazebo::physics::registry.push_back(world);
  }
  return world;
}

void WorldAccess::configure(World& world, const sdf::ElementPtr& element)
{
  if (element->HasElement("gravity"))
    world.SetGravity(element->Get<ignition::math::Vector3d>("gravity"));
  if (!element->HasElement("physics"))
    return;
  sdf::ElementPtr physics = element->GetElement("physics");
  auto engine = world.Physics();
  engine->SetMaxStepSize(childDouble(physics, "max_step_size", 0.001));
  engine->SetRealTimeUpdateRate(childDouble(physics, "real_time_update_rate", 1000.0));

  gazebo::physics::OdeSettings ode = engine->GetOdeSettings();
  ode.maxContacts = static_cast<unsigned int>(childDouble(physics, "max_contacts", ode.maxContacts));
  ode.iterations = static_cast<int>(childDouble(physics, "ode/solver/iters", ode.iterations));
  ode.sor = childDouble(physics, "ode/solver/sor", ode.sor);
  ode.cfm = childDouble(physics, "ode/constraints/cfm", ode.cfm);
  ode.erp = childDouble(physics, "ode/constraints/erp", ode.erp);
  ode.contactMaxCorrectingVel =
      childDouble(physics, "ode/constraints/contact_max_correcting_vel", ode.contactMaxCorrectingVel);
  ode.contactSurfaceLayer =
      childDouble(physics, "ode/constraints/contact_surface_layer", ode.contactSurfaceLayer);
  std::string error;
  if (!engine->SetOdeSettings(ode, error))
    SIM_HOST_ERROR("World " << world.Name() << ": ODE settings ignored: " << error);
}

void WorldAccess::queueWorldPlugins(World& world, const sdf::ElementPtr& element)
{
  for (sdf::ElementPtr plugin = element->FindElement("plugin"); plugin;
       plugin = plugin->GetNextElement("plugin"))
  {
    world.LoadPlugin(plugin->Get<std::string>("filename"), plugin->Get<std::string>("name"),
                     plugin);
  }
}

bool WorldAccess::hasModelNamed(const World& world, const std::string& name)
{
  std::lock_guard<std::mutex> lock(world.modelsMutex_);
  for (const auto& model : world.models_)
    if (model->GetName() == name)
      return true;
  return false;
}

void WorldAccess::addModel(World& world, const ModelPtr& model)
{
  {
    Lock lock(mutex(world));
    for (const auto& joint : model->GetJoints())
      if (joint->joint_ && joint->DOF() == 1)
        world.hinges_.push_back(joint);
  }
  std::lock_guard<std::mutex> lock(world.modelsMutex_);
  world.models_.push_back(model);
}

void WorldAccess::startPlugins(World& world)
{
  while (true)
  {
    std::vector<World::PendingPlugin> pending;
    {
      std::lock_guard<std::mutex> lock(world.pluginsMutex_);
      if (world.pendingPlugins_.empty())
      {
        world.pluginsStarted_ = true;
        return;
      }
      pending.swap(world.pendingPlugins_);
    }
    for (const auto& plugin : pending)
      world.LoadPluginNow(plugin);
  }
}

void WorldAccess::loadModelPlugins(const ModelPtr& model)
{
  sdf::ElementPtr element = model->GetSDF();
  if (!element)
    return;
  for (sdf::ElementPtr pluginElement = element->FindElement("plugin"); pluginElement;
       pluginElement = pluginElement->GetNextElement("plugin"))
  {
    const std::string filename = pluginElement->Get<std::string>("filename");
    const std::string name = pluginElement->Get<std::string>("name");
    std::string error;
    auto plugin =
        createPlugin<gazebo::ModelPlugin>(filename, name, gazebo::MODEL_PLUGIN, error);
    if (!plugin)
    {
      SIM_HOST_ERROR("Failed to load model plugin '" << name << "' of model " << model->GetName()
                                                     << " from " << filename << ": " << error);
      continue;
    }
    gazebo::ModelPlugin* raw = plugin.get();
    {
      std::lock_guard<std::mutex> lock(model->pluginsMutex_);
      model->plugins_.push_back(std::move(plugin));
    }
    try
    {
      raw->Load(model, pluginElement);
      raw->Init();
    }
    catch (const std::exception& e)
    {
      SIM_HOST_ERROR("Model plugin '" << name << "' of model " << model->GetName()
                                      << " threw while loading: " << e.what());
    }
  }
}

void WorldAccess::teardown(World& world)
{
  {
    std::lock_guard<std::mutex> lock(gazebo::physics::registryMutex);
    auto& r = gazebo::physics::registry;
    r.erase(std::remove_if(r.begin(), r.end(),
                           [&world](const boost::weak_ptr<World>& w) {
                             auto p = w.lock();
                             return !p || p.get() == &world;
                           }),
            r.end());
  }
  Lock lock(mutex(world));
  world.hinges_.clear();
  std::lock_guard<std::mutex> modelsLock(world.modelsMutex_);
  for (const auto& model : world.models_)
  {
    for (const auto& link : model->links_)
    {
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

void WorldAccess::integrate(World& world)
{
  Lock lock(mutex(world));
  const auto step = static_cast<int64_t>(world.iterations_);
  for (const auto& joint : world.hinges_)
  {
    double torque = joint->forceStep_ == step ? joint->force_ : 0.0;
    if (joint->damping_ != 0.0)
      torque -= joint->damping_ * dJointGetHingeAngleRate(joint->joint_);
    if (torque != 0.0)
      dJointAddHingeTorque(joint->joint_, torque);
  }

  dSpaceCollide(world.space_, &world, &WorldAccess::collide);
  dWorldQuickStep(world.world_, world.physics_->stepSize_);
  dJointGroupEmpty(world.contacts_);

  // ODE's hinge angle wraps at +-pi; the joint keeps counting.
  for (const auto& joint : world.hinges_)
  {
    const double raw = dJointGetHingeAngle(joint->joint_);
    joint->position_ += std::remainder(raw - joint->lastRawAngle_, 2.0 * M_PI);
    joint->lastRawAngle_ = raw;
  }
  ++world.iterations_;
  world.simTime_ += gazebo::common::Time(world.physics_->stepSize_);
}

void WorldAccess::collide(void* data, dGeomID g1, dGeomID g2)
{
  auto& world = *static_cast<World*>(data);
  dBodyID b1 = dGeomGetBody(g1);
  dBodyID b2 = dGeomGetBody(g2);
  if (!b1 && !b2)
    return;
  if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact))
    return;
  auto* c1 = static_cast<Collision*>(dGeomGetData(g1));
  auto* c2 = static_cast<Collision*>(dGeomGetData(g2));
  // Links of one model do not collide with each other.
  if (c1->owner_ == c2->owner_)
    return;

  const unsigned int maxContacts = world.physics_->ode_.maxContacts;
  thread_local std::vector<dContact> contacts;
  contacts.resize(std::max(1u, maxContacts));
  const int n = dCollide(g1, g2, static_cast<int>(contacts.size()), &contacts[0].geom,
                         sizeof(dContact));
  const double mu = std::min(c1->Friction(), c2->Friction());
  for (int i = 0; i < n; ++i)
  {
    dContact& contact = contacts[i];
    contact.surface.mode = dContactApprox1;
    contact.surface.mu = mu;
    dJointID joint = dJointCreateContact(world.world_, world.contacts_, &contact);
    dJointAttach(joint, b1, b2);
  }
}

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
    dirs = extraModelPaths;
  }
  if (const char* env = std::getenv("GAZEBO_MODEL_PATH"))
  {
    std::stringstream parts(env);
    std::string dir;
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
  for (size_t i = 0; i < errors.size(); ++i)
    out << (i ? "\n" : "") << errors[i].Message();
  return out.str();
}

}  // namespace detail
}  // namespace sim_host
