#ifndef SIM_ADDON_BOOTSTRAP_SIM_ADDON_BOOTSTRAP_H
#define SIM_ADDON_BOOTSTRAP_SIM_ADDON_BOOTSTRAP_H

#include <gazebo/common/Events.hh>
#include <gazebo/common/Plugin.hh>

namespace gazebo
{

/**
 * System plugin that adds world plugins named in ROS parameters to a world
 * when the world is created, so a deployment needs no edit of the world
 * file. Under /sim_world_reporters it reads `world_name` (the world to load
 * into; empty: the first world) and `world_plugins`, an array of structs
 * with the strings `name` (instance name) and `file` (plugin library, by
 * file name alone, found in GAZEBO_PLUGIN_PATH or beside this plugin's own
 * library; any other entry is refused with an ERROR before a library is
 * opened).
 * It uses the simulator's ROS node, so the ROS API system plugin must be
 * loaded as well.
 */
class SimAddonBootstrap : public SystemPlugin
{
public:
  SimAddonBootstrap();
  ~SimAddonBootstrap() override;

  void Load(int argc, char** argv) override;

private:
  void onWorldCreate();

  event::ConnectionPtr worldCreatedConnection_;
};

}  // namespace gazebo

#endif  // SIM_ADDON_BOOTSTRAP_SIM_ADDON_BOOTSTRAP_H
