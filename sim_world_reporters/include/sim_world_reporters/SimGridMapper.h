#ifndef SIM_WORLD_REPORTERS_SIM_GRID_MAPPER_H
#define SIM_WORLD_REPORTERS_SIM_GRID_MAPPER_H

#include <atomic>
#include <memory>
#include <string>

#include <Eigen/Core>
#include <gazebo/common/Events.hh>
#include <gazebo/common/Plugin.hh>
#include <gazebo/physics/physics.hh>
#include <nav_msgs/GetMap.h>
#include <nav_msgs/MapMetaData.h>
#include <nav_msgs/OccupancyGrid.h>
#include <gazebo_ros_api/StoppableTimer.h>
#include <ros/ros.h>

namespace gazebo
{

/**
 * World plugin that maps the fixed 20 m square around the world origin by
 * casting one vertical ray per 0.1 m cell: a cell is occupied (100) when its
 * ray hits anything but the robot model, free (0) otherwise. The map is cast
 * anew for every GetMap request and, with a map topic configured, for every
 * publication while the world moves and somebody subscribes. Settings are
 * ROS parameters under /sim_world_reporters, read (and printed) when the
 * plugin is constructed; topics and the service live in the simulator
 * node's namespace.
 */
class SimGridMapper : public WorldPlugin
{
public:
  /// The input of one map: the square's corners, the ray start height, the cell size.
  struct CollisionMapRequest
  {
    Eigen::Vector2i upperLeft;
    Eigen::Vector2i upperRight;
    Eigen::Vector2i lowerLeft;
    double height = 0.0;
    double resolution = 0.0;
    int threshold = 100;
  };

  SimGridMapper();
  ~SimGridMapper() override;

  void Load(physics::WorldPtr world, sdf::ElementPtr sdf) override;

  CollisionMapRequest getCollisionRequest() const;
  /// Casts the rays of the request; false (grid untouched) when it has no cells.
  bool createMap(const CollisionMapRequest& request, const std::string& frameId,
                 nav_msgs::OccupancyGrid& grid) const;
  /// One freshly cast map of the square; a default grid when none could be made.
  nav_msgs::OccupancyGrid getMap() const;
  nav_msgs::MapMetaData getMetaData() const;

private:
  bool requestMap(nav_msgs::GetMapRequest& request, nav_msgs::GetMapResponse& response);
  void advertEvent(const ros::TimerEvent& event);
  void onWorldUpdate();

  const float resolution_;
  const float rayStartHeight_;
  const double originX_;
  const double originY_;
  const double width_;
  const double height_;

  // Empty when ROS was not initialised: the plugin then stays inactive.
  std::unique_ptr<ros::NodeHandle> node_;
  std::string mapTopic_;
  std::string mapFrameId_;
  std::string metadataTopic_;
  std::string mapServiceName_;
  std::string robotName_;
  float publishFrequency_;

  physics::WorldPtr world_;
  event::ConnectionPtr updateConnection_;
  ros::Publisher mapPublisher_;
  ros::Publisher metadataPublisher_;
  ros::ServiceServer service_;
  gazebo_ros_api::StoppableTimer timer_;
  std::atomic<bool> worldUpdated_;
};

}  // namespace gazebo

#endif  // SIM_WORLD_REPORTERS_SIM_GRID_MAPPER_H
