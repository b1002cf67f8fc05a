#include "sim_addon_bootstrap/SimAddonBootstrap.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include <gazebo/physics/World.hh>
#include <ros/ros.h>
#include <typed_params/typed_params.h>
#include <xmlrpcpp/XmlRpcValue.h>

namespace gazebo
{
namespace
{

const char* const kParameterNamespace = "/sim_world_reporters";

bool hasStringMember(XmlRpc::XmlRpcValue& entry, const char* member)
{
  // hasMember() has to come first, because operator[] on a modifiable struct adds a missing
  // member.
  return entry.hasMember(member) && entry[member].getType() == XmlRpc::XmlRpcValue::TypeString;
}

bool isPluginEntry(XmlRpc::XmlRpcValue& entry)
{
  return entry.getType() == XmlRpc::XmlRpcValue::TypeStruct && hasStringMember(entry, "name") &&
         hasStringMember(entry, "file");
}

/// Where a library that a ROS parameter names may be: GAZEBO_PLUGIN_PATH, then beside this plugin's own.
std::vector<std::string> pluginDirectories()
{
  std::vector<std::string> dirs;
  std::stringstream parts(std::getenv("GAZEBO_PLUGIN_PATH") ? std::getenv("GAZEBO_PLUGIN_PATH") : "");
  std::string dir;
  while (std::getline(parts, dir, ':'))
    if (!dir.empty())
      dirs.push_back(dir);
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&pluginDirectories), &self) && self.dli_fname)
  {
    const std::string file = self.dli_fname;
    const std::string::size_type slash = file.rfind('/');
    dirs.push_back(slash == std::string::npos ? std::string(".") : file.substr(0, slash));
  }
  return dirs;
}

/**
 * The library file of an entry, or "" with why: anyone may set the
 * parameters, so an entry names its library by file name alone, one of the
 * plugin directories holds it, and nothing else is opened (opening a
 * library runs its code).
 */
std::string libraryOf(const std::string& file, std::string& why)
{
  if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos)
  {
    why = "it must name its library by file name alone (as libsome_plugin.so), not '" + file + "'";
    return std::string();
  }
  const std::vector<std::string> dirs = pluginDirectories();
  for (const std::string& dir : dirs)
  {
    struct stat info;
    const std::string path = dir + "/" + file;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      return path;
  }
  why = "no library '" + file + "' in GAZEBO_PLUGIN_PATH or " + (dirs.empty() ? std::string() : dirs.back());
  return std::string();
}

}  // namespace

SimAddonBootstrap::SimAddonBootstrap()
{
  // The lambda captures this, so the connection is kept in a member and ends with the object.
  worldCreatedConnection_ =
      event::Events::ConnectWorldCreated([this](const std::string& /*worldName*/) { onWorldCreate(); });
}

SimAddonBootstrap::~SimAddonBootstrap() = default;

void SimAddonBootstrap::Load(int /*argc*/, char** /*argv*/) {}

void SimAddonBootstrap::onWorldCreate()
{
  ROS_INFO("On-World-Create: Reading list of Gazebo world plugins to be loaded from parameters...");
  // A node handle without ROS would abort the whole simulator.
  if (!ros::isInitialized())
  {
    ROS_FATAL(
        "ROS is not initialised; load the ROS API system plugin before this "
        "one. Gazebo world plugins won't be loaded.");
    return;
  }

  ros::NodeHandle node(kParameterNamespace);
  ROS_INFO_STREAM("Reading parameters from namespace " << node.getNamespace());
  std::string worldName;
  typed_params::read<std::string>(node, "world_name", worldName, "");
  ROS_INFO_STREAM("Loading plugins for world '" << worldName << "'");

  physics::WorldPtr world;
  try
  {
    world = physics::get_world(worldName);
  }
  catch (const std::exception&)
  {
    // Some simulator releases throw for an unknown world; that is no world either.
  }
  if (!world)
  {
    ROS_ERROR("Could not obtain pointer to world from system plugin, so won't be able to load plugins");
    return;
  }

  XmlRpc::XmlRpcValue plugins;
  if (!node.getParam("world_plugins", plugins) || plugins.getType() != XmlRpc::XmlRpcValue::TypeArray)
  {
    ROS_ERROR(
        "Parameter world_plugins should be specified as an array. "
        "Gazebo world plugins won't be loaded.");
    return;
  }

  for (int i = 0; i < plugins.size(); ++i)
  {
    XmlRpc::XmlRpcValue& entry = plugins[i];
    if (!isPluginEntry(entry))
    {
      ROS_ERROR(
          "World plugin parameter specification should have 'name' and 'file'. "
          "Gazebo world plugins won't be loaded.");
      continue;
    }
    const std::string name = entry["name"];
    std::string why;
    const std::string library = libraryOf(entry["file"], why);
    if (library.empty())
    {
      ROS_ERROR_STREAM("World plugin '" << name << "' refused, not loaded: " << why);
      continue;
    }
    world->LoadPlugin(library, name, sdf::ElementPtr());
  }
  ROS_INFO("Eligible plugins loaded.");
}

}  // namespace gazebo

GZ_REGISTER_SYSTEM_PLUGIN(gazebo::SimAddonBootstrap)
