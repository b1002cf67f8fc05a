#ifndef SIM_HOST_WORLD_WORLD_PLUGINS_H
#define SIM_HOST_WORLD_WORLD_PLUGINS_H

#include <memory>
#include <mutex>
#include <vector>

#include <gazebo/common/Plugin.hh>

#include "../scene/scene.h"
#include "served_names.h"

namespace sim_host
{
namespace detail
{

/**
 * The world plugins of one world: queued until the world starts them
 * (after its models are built), loaded at once afterwards, destroyed last
 * loaded first.
 */
class WorldPlugins
{
public:
  void load(const gazebo::physics::WorldPtr& world, const scene::PluginDescription& plugin);
  /// Loads the queued plugins; later load() calls load at once.
  void start(const gazebo::physics::WorldPtr& world);
  void destroy();

private:
  void loadNow(const gazebo::physics::WorldPtr& world, const scene::PluginDescription& plugin);

  std::mutex mutex_;
  bool started_ = false;
  std::vector<scene::PluginDescription> pending_;
  std::vector<std::unique_ptr<gazebo::WorldPlugin>> plugins_;
};

/// A model plugin created from its library, waiting for its model.
struct ModelPluginToLoad
{
  std::unique_ptr<gazebo::ModelPlugin> plugin;
  sdf::ElementPtr element;
};

/**
 * The plugins of a model that comes from outside, created in declaration
 * order by library file name from the plugin search path only, with the
 * names they would serve claimed for the model; false with why at the first
 * that fails or would serve a name another model owns.
 */
bool createModelPlugins(const scene::ModelDescription& model, ServedNames& names, ServedNames::Claim& claim,
                        std::vector<ModelPluginToLoad>& plugins, std::string& error);
/// Hands the created plugins to their model and loads them, in order.
void loadModelPlugins(const gazebo::physics::ModelPtr& model, ModelRecord& record,
                      std::vector<ModelPluginToLoad>& plugins);
/**
 * Creates and loads the plugins of a model of a world file one by one; one
 * that fails, or would serve a name another model owns, is logged and left out.
 */
void loadModelPlugins(const gazebo::physics::ModelPtr& model, ModelRecord& record,
                      const scene::ModelDescription& description, ServedNames& names);

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_WORLD_WORLD_PLUGINS_H
