// Spawns one box into the simulation: block_dropper_node <name> [x y z dimx dimy dimz] [frame_id]
#include <ros/ros.h>

#include <cstdlib>
#include <string>

#include "sim_probe_kit/GazeboBlockDropper.h"

namespace
{

// An argument that is absent, or that atof cannot read as a number, counts as 0, so giving only a
// name asks for a box of zero size at the origin.
float numberArgument(int argc, char** argv, int index)
{
  return index < argc ? static_cast<float>(std::atof(argv[index])) : 0.0f;
}

}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "gazebo_block_dropper");
  if (argc < 2)
  {
    ROS_INFO("Usage: %s <name> [x y z dimx dimy dimz] [frame_id].", argv[0]);
    return 0;
  }

  ros::NodeHandle node;
  sim_probe_kit::GazeboBlockDropper dropper(node);
  ROS_INFO("Running spawn cube once..");

  const std::string name = argv[1];
  const float x = numberArgument(argc, argv, 2);
  const float y = numberArgument(argc, argv, 3);
  const float z = numberArgument(argc, argv, 4);
  const float width = numberArgument(argc, argv, 5);
  const float depth = numberArgument(argc, argv, 6);
  const float height = numberArgument(argc, argv, 7);
  // The frame is taken by position, so all six numbers must precede it, as in "b 0 0 1 0.1 0.1 0.1
  // map".
  const std::string frame = argc > 8 ? argv[8] : "world";
  // The quaternion 0, 0, 0, 1 means no rotation.
  dropper.spawnCube(name, frame, x, y, z, 0, 0, 0, 1, width, depth, height, 0.05f);
  return 0;
}
