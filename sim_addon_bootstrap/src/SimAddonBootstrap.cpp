/*
 * Subscribes to Gazebo's world-created event on construction and does the rest of its work in that
 * callback. The callback reads the world name and the plugin list from ROS parameters, then asks
 * the world to load each well-formed entry. Missing ROS, an unknown world or a list that is no
 * array ends it before anything is loaded, whereas a malformed entry costs only itself.
 */
#include "sim_addon_bootstrap/SimAddonBootstrap.h"

#include <exception>
#include <string>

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
      // Only this entry is dropped: if the second of three is malformed, the first and third are
      // still loaded.
      continue;
    }
    // These conversions throw for a value that is not a string, so they rely on isPluginEntry()
    // having checked both members. The null element means the plugin gets no SDF configuration.
    world->LoadPlugin(static_cast<std::string>(entry["file"]), static_cast<std::string>(entry["name"]),
                      sdf::ElementPtr());
  }
  ROS_INFO("Eligible plugins loaded.");
}

}  // namespace gazebo

GZ_REGISTER_SYSTEM_PLUGIN(gazebo::SimAddonBootstrap)
