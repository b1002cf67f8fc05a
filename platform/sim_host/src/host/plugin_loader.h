#ifndef SIM_HOST_PLUGIN_LOADER_H
#define SIM_HOST_PLUGIN_LOADER_H

#include <memory>
#include <string>

#include <gazebo/common/Plugin.hh>

namespace sim_host
{
namespace detail
{

/// Where a plugin's library may come from.
enum class PluginSearch
{
  /// A path as given, or a file name looked for in the directories of
  /// GAZEBO_PLUGIN_PATH and LD_LIBRARY_PATH, then by the dynamic loader:
  /// for the command line and world files.
  ANYWHERE,
  /// A bare file name looked for in GAZEBO_PLUGIN_PATH, then in the directory
  /// of the host's own libraries; anything else is refused: for models that
  /// arrive over the network.
  SEARCH_PATH_ONLY,
};

/**
 * Opens a plugin library and creates its plugin through RegisterPlugin().
 * A file that is not a complete shared object for this machine is refused
 * before it is mapped. Returns null with the reason in error; libraries
 * stay loaded.
 */
std::unique_ptr<gazebo::Plugin> createPlugin(const std::string& filename, const std::string& name,
                                             gazebo::PluginType expected, PluginSearch search,
                                             std::string& error);

template <typename T>
std::unique_ptr<T> createPlugin(const std::string& filename, const std::string& name,
                                gazebo::PluginType expected, PluginSearch search, std::string& error)
{
  return std::unique_ptr<T>(
      static_cast<T*>(createPlugin(filename, name, expected, search, error).release()));
}

/**
 * Why the file is not a shared object that the dynamic loader can map on
 * this machine (not ELF, another class, byte order or machine, not a
 * shared object, or shorter than its program headers say), or "".
 * dlopen maps the segments the headers name, and touching a page past the
 * end of the file raises SIGBUS.
 */
std::string checkSharedObject(const std::string& path);

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_PLUGIN_LOADER_H
