#ifndef SIM_WORLD_REPORTERS_SIM_ITEM_CATALOG_H
#define SIM_WORLD_REPORTERS_SIM_ITEM_CATALOG_H

#include <mutex>
#include <string>
#include <vector>

#include <gazebo/common/Events.hh>
#include <gazebo/common/Plugin.hh>
#include <gazebo/physics/physics.hh>
#include <percept_msgs/Object.h>
#include <percept_msgs/ObjectInfo.h>
#include <gazebo_ros_api/StoppableTimer.h>
#include <ros/ros.h>
#include <shape_msgs/SolidPrimitive.h>

namespace gazebo
{

/**
 * World plugin that describes the world's models as percept_msgs/Object:
 * one pose per collision of each link, and on request one solid primitive
 * per collision (boxes and spheres as themselves, other shapes as their
 * bounding box). It serves the ObjectInfo lookup service and, when
 * publish_world_objects is set, publishes a snapshot of all models at most
 * five times a second while somebody subscribes. All settings are ROS
 * parameters under /sim_world_reporters; the node is the simulator's own.
 */
class SimItemCatalog : public WorldPlugin
{
public:
  typedef percept_msgs::Object ObjectMsg;

  SimItemCatalog();
  ~SimItemCatalog() override;

  void Load(physics::WorldPtr world, sdf::ElementPtr sdf) override;

  /// Describes one model; with shapes true also its primitives.
  ObjectMsg createBoundingBoxObject(const physics::ModelPtr& model, bool shapes) const;

  /// The primitive of one collision, or an empty pointer when it has none.
  static shape_msgs::SolidPrimitivePtr getSolidPrimitive(const physics::CollisionPtr& collision);

private:
  bool requestObject(percept_msgs::ObjectInfoRequest& request, percept_msgs::ObjectInfoResponse& response);
  void advertEvent(const ros::TimerEvent& event);
  void onWorldUpdate();

  bool publishObjects_;
  std::string objectsTopic_;
  std::string serviceName_;
  std::string frameId_;
  physics::WorldPtr world_;
  event::ConnectionPtr updateConnection_;
  ros::Publisher publisher_;
  ros::ServiceServer service_;
  gazebo_ros_api::StoppableTimer timer_;
  // The batch handed from the update thread to the timer, under batchMutex_.
  std::vector<ObjectMsg> collectedObjects_;
  bool readyToCollect_;
  std::mutex batchMutex_;
};

}  // namespace gazebo

#endif  // SIM_WORLD_REPORTERS_SIM_ITEM_CATALOG_H
