#ifndef PERCEPT_MSGS_TOOLS_ITEM_FRAME_CASTER_H
#define PERCEPT_MSGS_TOOLS_ITEM_FRAME_CASTER_H

#include <boost/thread/recursive_mutex.hpp>
#include <geometry_msgs/PoseStamped.h>
#include <percept_msgs/Object.h>
#include <percept_msgs/RegisterObject.h>
#include <ros/ros.h>
#include <tf/transform_broadcaster.h>

#include <map>
#include <string>

namespace percept_msgs_tools
{

/**
 * Broadcasts a tf frame, named after the object, for every object
 * registered with it. Poses are refreshed from the object lookup service at
 * the query rate and from object messages on a topic; an empty name leaves
 * that service, topic or the registration service out.
 */
class ItemFrameCaster
{
public:
  /// Throws std::runtime_error when neither object topic nor lookup service is given, or a rate it needs is 0.
  ItemFrameCaster(ros::NodeHandle& node, const std::string& registerObjectService, unsigned int publishTFRate,
                  unsigned int queryObjectInfoRate, const std::string& objectTopic,
                  const std::string& objectService);
  ~ItemFrameCaster();

  ItemFrameCaster(const ItemFrameCaster&) = delete;
  ItemFrameCaster& operator=(const ItemFrameCaster&) = delete;

  bool isRegistered(const std::string& name) const;

  /// 0 registered, 1 registered already (pose unchanged), 2 no pose available.
  int registerObject(const std::string& name, bool printWarnings);

private:
  bool registerObjectService(percept_msgs::RegisterObject::Request& request,
                             percept_msgs::RegisterObject::Response& response);
  bool queryObjectPose(const std::string& name, percept_msgs::Object& object, bool printErrors);
  void sendTF(const geometry_msgs::PoseStamped& pose, const std::string& name);
  bool updateObject(const percept_msgs::Object& object);
  void objectCallback(const percept_msgs::Object& object);
  void publishTFEvent(const ros::TimerEvent& event);
  void queryObjectPoseEvent(const ros::TimerEvent& event);

  std::map<std::string, geometry_msgs::PoseStamped> objects;
  mutable boost::recursive_mutex objectsMutex;
  ros::ServiceServer registerServer;
  ros::ServiceClient objectInfoClient;
  ros::Subscriber objectSubscriber;
  ros::NodeHandle node;
  tf::TransformBroadcaster tfBroadcaster;
  ros::Timer publishTFTimer;
  ros::Timer queryObjectInfoTimer;
};

}  // namespace percept_msgs_tools

#endif  // PERCEPT_MSGS_TOOLS_ITEM_FRAME_CASTER_H
