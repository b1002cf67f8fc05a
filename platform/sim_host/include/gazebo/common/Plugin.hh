#ifndef GAZEBO_COMMON_PLUGIN_HH
#define GAZEBO_COMMON_PLUGIN_HH

#include <string>

#include <boost/shared_ptr.hpp>
#include <sdf/Element.hh>

#include <gazebo/physics/PhysicsTypes.hh>

namespace gazebo
{

enum PluginType
{
  WORLD_PLUGIN,
  MODEL_PLUGIN,
  SYSTEM_PLUGIN
};

/**
 * Base of every plugin. A plugin library exports
 *   extern "C" gazebo::<Kind>Plugin* RegisterPlugin();
 * returning a new plugin of its kind; the host owns and deletes it.
 */
class Plugin
{
public:
  explicit Plugin(PluginType type) : type_(type) {}
  virtual ~Plugin() = default;

  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  PluginType GetType() const { return type_; }
  /// The library file the plugin came from, as it was named.
  std::string GetFilename() const { return filename_; }
  /// The plugin's instance name (the name attribute of its element).
  std::string GetHandle() const { return handle_; }

  /// Called by the host right after creation.
  void SetOrigin(const std::string& filename, const std::string& handle)
  {
    filename_ = filename;
    handle_ = handle;
  }

private:
  PluginType type_;
  std::string filename_;
  std::string handle_;
};

/// A plugin of one world: loaded after the world's models are built.
class WorldPlugin : public Plugin
{
public:
  WorldPlugin() : Plugin(WORLD_PLUGIN) {}
  virtual void Load(physics::WorldPtr world, sdf::ElementPtr sdf) = 0;
  virtual void Init() {}
  virtual void Reset() {}
};

/// A plugin of one model: loaded after the world plugins, in declaration order.
class ModelPlugin : public Plugin
{
public:
  ModelPlugin() : Plugin(MODEL_PLUGIN) {}
  virtual void Load(physics::ModelPtr model, sdf::ElementPtr sdf) = 0;
  virtual void Init() {}
  virtual void Reset() {}
};

/// A plugin of the host process: created and loaded before any world exists.
class SystemPlugin : public Plugin
{
public:
  SystemPlugin() : Plugin(SYSTEM_PLUGIN) {}
  /// The host's own command line.
  virtual void Load(int argc, char** argv) = 0;
  virtual void Init() {}
  virtual void Reset() {}
};

typedef boost::shared_ptr<WorldPlugin> WorldPluginPtr;
typedef boost::shared_ptr<ModelPlugin> ModelPluginPtr;
typedef boost::shared_ptr<SystemPlugin> SystemPluginPtr;

}  // namespace gazebo

/// Defines the registration entry point of a plugin library for one class.
#define GZ_REGISTER_WORLD_PLUGIN(classname) \
  extern "C" gazebo::WorldPlugin* RegisterPlugin() { return new classname(); }
#define GZ_REGISTER_MODEL_PLUGIN(classname) \
  extern "C" gazebo::ModelPlugin* RegisterPlugin() { return new classname(); }
#define GZ_REGISTER_SYSTEM_PLUGIN(classname) \
  extern "C" gazebo::SystemPlugin* RegisterPlugin() { return new classname(); }

#endif  // GAZEBO_COMMON_PLUGIN_HH
