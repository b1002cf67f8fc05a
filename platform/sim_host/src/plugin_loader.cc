/*
 * Finds a plugin library, loads it, calls its RegisterPlugin function and checks that the plugin
 * is of the expected kind. Each step that fails fills error and returns null, so a caller gets
 * either a plugin with its origin set or a reason.
 */
#include "plugin_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

namespace sim_host
{
namespace detail
{

namespace
{

const char* kindName(gazebo::PluginType type)
{
  switch (type)
  {
    case gazebo::WORLD_PLUGIN:
      return "world";
    case gazebo::MODEL_PLUGIN:
      return "model";
    case gazebo::SYSTEM_PLUGIN:
      return "system";
  }
  return "unknown";
}

std::string resolve(const std::string& filename)
{
  // A name with a slash is taken as a path and is not searched for.
  if (filename.find('/') != std::string::npos)
    return filename;
  const char* path = std::getenv("GAZEBO_PLUGIN_PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  struct stat info;
  while (std::getline(dirs, dir, ':'))
  {
    const std::string candidate = dir + "/" + filename;
    // An empty entry would otherwise look in the root directory. With "/a::/b" and "libx.so",
    // /a/libx.so and /b/libx.so are tried, and the first that exists wins.
    if (!dir.empty() && stat(candidate.c_str(), &info) == 0)
      return candidate;
  }
  // Left bare, the name makes dlopen() run its own library search.
  return filename;
}

}  // namespace

std::unique_ptr<gazebo::Plugin> createPlugin(const std::string& filename, const std::string& name,
                                             gazebo::PluginType expected, std::string& error)
{
  const std::string path = resolve(filename);
  // RTLD_NOW makes unresolved symbols fail here, with a reason, rather than at a later call.
  // RTLD_GLOBAL offers the library's symbols to libraries loaded after it.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!library)
  {
    const char* reason = dlerror();
    error = reason ? reason : "cannot be opened";
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(library, "RegisterPlugin");
  if (!symbol)
  {
    error = "it has no RegisterPlugin entry point";
    return nullptr;
  }

  // Each kind's entry point returns a pointer to its plugin class, whose
  // first and only base is gazebo::Plugin.
  using Factory = gazebo::Plugin* (*)();
  std::unique_ptr<gazebo::Plugin> plugin;
  try
  {
    plugin.reset(reinterpret_cast<Factory>(symbol)());
  }
  catch (const std::exception& e)
  {
    error = std::string("RegisterPlugin threw: ") + e.what();
    return nullptr;
  }
  if (!plugin)
  {
    error = "RegisterPlugin returned no plugin";
    return nullptr;
  }
  // This has to come before the plugin is handed out: the template in the header casts it to the
  // expected class with static_cast, which checks nothing at run time.
  if (plugin->GetType() != expected)
  {
    error = std::string("it holds a ") + kindName(plugin->GetType()) + " plugin, not a " +
            kindName(expected) + " plugin";
    return nullptr;
  }
  plugin->SetOrigin(filename, name);
  return plugin;
}

}  // namespace detail
}  // namespace sim_host
