#include "world_plugins.h"

#include <gazebo/physics/Model.hh>
#include <gazebo/physics/World.hh>

#include "../host/plugin_loader.h"
#include "../log.h"
#include "records.h"

namespace sim_host
{
namespace detail
{

void WorldPlugins::load(const gazebo::physics::WorldPtr& world, const scene::PluginDescription& plugin)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_)
    {
      pending_.push_back(plugin);
      return;
    }
  }
  loadNow(world, plugin);
}

void WorldPlugins::start(const gazebo::physics::WorldPtr& world)
{
  while (true)
  {
    std::vector<scene::PluginDescription> pending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_.empty())
      {
        started_ = true;
        return;
      }
      pending.swap(pending_);
    }
    for (const auto& plugin : pending)
      loadNow(world, plugin);
  }
}

void WorldPlugins::loadNow(const gazebo::physics::WorldPtr& world, const scene::PluginDescription& pending)
{
  std::string error;
  auto plugin = createPlugin<gazebo::WorldPlugin>(pending.filename, pending.name, gazebo::WORLD_PLUGIN,
                                                  PluginSearch::ANYWHERE, error);
  if (!plugin)
  {
    SIM_HOST_ERROR("Failed to load world plugin '" << pending.name << "' from " << pending.filename << ": "
                                                   << error);
    return;
  }
  sdf::ElementPtr element = pending.element ? pending.element : sdf::ElementPtr(new sdf::Element());
  gazebo::WorldPlugin* raw = plugin.get();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    plugins_.push_back(std::move(plugin));
  }
  try
  {
    raw->Load(world, element);
    raw->Init();
  }
  catch (const std::exception& e)
  {
    SIM_HOST_ERROR("World plugin '" << pending.name << "' threw while loading: " << e.what());
  }
}

void WorldPlugins::destroy()
{
  std::vector<std::unique_ptr<gazebo::WorldPlugin>> plugins;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    plugins.swap(plugins_);
  }
  while (!plugins.empty())
    plugins.pop_back();
}

namespace
{
std::unique_ptr<gazebo::ModelPlugin> createModelPlugin(const scene::PluginDescription& description,
                                                       const std::string& modelName, PluginSearch search,
                                                       std::string& error)
{
  auto plugin = createPlugin<gazebo::ModelPlugin>(description.filename, description.name, gazebo::MODEL_PLUGIN,
                                                  search, error);
  if (!plugin)
    error = "model " + modelName + ": plugin '" + description.name + "' (" + description.filename + "): " + error;
  return plugin;
}

void loadModelPlugin(const gazebo::physics::ModelPtr& model, ModelRecord& record,
                     std::unique_ptr<gazebo::ModelPlugin> plugin, const sdf::ElementPtr& element)
{
  gazebo::ModelPlugin* raw = plugin.get();
  {
    std::lock_guard<std::mutex> lock(record.pluginsMutex);
    record.plugins.push_back(std::move(plugin));
  }
  try
  {
    raw->Load(model, element);
    raw->Init();
  }
  catch (const std::exception& e)
  {
    SIM_HOST_ERROR("Model plugin '" << raw->GetHandle() << "' of model " << model->GetName()
                                    << " threw while loading: " << e.what());
  }
}
}  // namespace

bool createModelPlugins(const scene::ModelDescription& model, ServedNames& names, ServedNames::Claim& claim,
                        std::vector<ModelPluginToLoad>& plugins, std::string& error)
{
  for (const auto& description : model.plugins)
  {
    auto plugin = createModelPlugin(description, model.name, PluginSearch::SEARCH_PATH_ONLY, error);
    if (!plugin || !names.claim(model.name, description.name,
                                ServedNames::servedBy(*plugin, model.name, description.element), claim, error))
      return false;
    plugins.push_back(ModelPluginToLoad{std::move(plugin), description.element});
  }
  return true;
}

void loadModelPlugins(const gazebo::physics::ModelPtr& model, ModelRecord& record,
                      std::vector<ModelPluginToLoad>& plugins)
{
  for (auto& toLoad : plugins)
    loadModelPlugin(model, record, std::move(toLoad.plugin), toLoad.element);
  plugins.clear();
}

void loadModelPlugins(const gazebo::physics::ModelPtr& model, ModelRecord& record,
                      const scene::ModelDescription& description, ServedNames& names)
{
  for (const auto& pluginDescription : description.plugins)
  {
    std::string error;
    auto plugin = createModelPlugin(pluginDescription, model->GetName(), PluginSearch::ANYWHERE, error);
    if (plugin && names.claim(model->GetName(), pluginDescription.name,
                              ServedNames::servedBy(*plugin, model->GetName(), pluginDescription.element),
                              record.servedNames, error))
      loadModelPlugin(model, record, std::move(plugin), pluginDescription.element);
    else
      SIM_HOST_ERROR("Failed to load model plugin: " << error);
  }
}

}  // namespace detail
}  // namespace sim_host
