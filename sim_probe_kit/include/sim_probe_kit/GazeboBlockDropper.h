#ifndef SIM_PROBE_KIT_GAZEBO_BLOCK_DROPPER_H
#define SIM_PROBE_KIT_GAZEBO_BLOCK_DROPPER_H

#include <ros/ros.h>

#include <string>

namespace sim_probe_kit
{

/**
 * Spawns test blocks (boxes or cylinders of one link) into the running
 * simulation through its "gazebo/spawn_sdf_model" service, resolved in the
 * namespace of the given node handle. Each spawn waits for the service,
 * blocks for the call and only logs its outcome.
 */
class GazeboBlockDropper
{
public:
  explicit GazeboBlockDropper(ros::NodeHandle& nodeHandle);
  ~GazeboBlockDropper();

  void spawnCube(const std::string& name, const std::string& frameID, float x, float y, float z, float qx, float qy,
                 float qz, float qw, float width, float depth, float height, float mass);

  /// For a cylinder (`isBox` false), `width` is the radius, `depth` the length and `height` unused.
  void spawnPrimitive(const std::string& name, bool isBox, const std::string& frameID, float x, float y, float z,
                      float qx, float qy, float qz, float qw, float width, float depth, float height, float mass);

private:
  ros::NodeHandle node;
  ros::ServiceClient spawnClient;
};

}  // namespace sim_probe_kit

#endif  // SIM_PROBE_KIT_GAZEBO_BLOCK_DROPPER_H
