#ifndef SIM_HOST_PLUGIN_LOADER_H
#define SIM_HOST_PLUGIN_LOADER_H

#include <memory>
#include <string>

#include <gazebo/common/Plugin.hh>

namespace sim_host
{
namespace detail
{

/**
 * Opens a plugin library and creates its plugin through RegisterPlugin().
 * A file name without '/' is looked for in the directories of
 * GAZEBO_PLUGIN_PATH, then by the dynamic loader (LD_LIBRARY_PATH, ...).
 * Returns null with the reason in error; libraries stay loaded.
 */
std::unique_ptr<gazebo::Plugin> createPlugin(const std::string& filename, const std::string& name,
                                             gazebo::PluginType expected, std::string& error);

template <typename T>
std::unique_ptr<T> createPlugin(const std::string& filename, const std::string& name,
                                gazebo::PluginType expected, std::string& error)
{
  return std::unique_ptr<T>(
      static_cast<T*>(createPlugin(filename, name, expected, error).release()));
}

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_PLUGIN_LOADER_H
