#ifndef GAZEBO_ROS_API_MODEL_SPAWNER_H
#define GAZEBO_ROS_API_MODEL_SPAWNER_H

#include <cstddef>
#include <string>

#include <gazebo/physics/World.hh>
#include <gazebo_msgs/SpawnModel.h>
#include <ignition/math/Pose3.hh>

namespace gazebo_ros_api
{

/**
 * Inserts models given as SDF text into a running world, for the
 * spawn_sdf_model service. A refused request answers success false with
 * the reason and leaves the world as it was.
 */
class ModelSpawner
{
public:
  /// Texts longer than maxTextBytes are refused.
  ModelSpawner(gazebo::physics::WorldPtr world, std::size_t maxTextBytes);

  bool spawn(gazebo_msgs::SpawnModel::Request& request, gazebo_msgs::SpawnModel::Response& response);

private:
  /// The world pose of a reference frame: the world, a model, or a link
  /// given by its scoped name or by a name only one model's links carry.
  bool referencePose(const std::string& frame, ignition::math::Pose3d& pose,
                     std::string& error) const;

  gazebo::physics::WorldPtr world_;
  std::size_t maxTextBytes_;
};

}  // namespace gazebo_ros_api

#endif  // GAZEBO_ROS_API_MODEL_SPAWNER_H
