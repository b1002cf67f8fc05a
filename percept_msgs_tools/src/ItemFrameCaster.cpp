#include "percept_msgs_tools/ItemFrameCaster.h"

#include <percept_msgs/ObjectInfo.h>

#include <cmath>
#include <stdexcept>

#include "percept_msgs_tools/ObjectFunctions.h"

namespace percept_msgs_tools
{
namespace
{

// Logs before throwing, so a caller that drops the exception, as the node's main does, still
// leaves the reason in the log.
[[noreturn]] void refuse(const std::string& message)
{
  ROS_ERROR("%s", message.c_str());
  throw std::runtime_error(message);
}

bool isFinite(const geometry_msgs::Point& p)
{
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A frame id as tf takes it, without a leading slash.
std::string tfName(const std::string& frame)
{
  return frame.compare(0, 1, "/") == 0 ? frame.substr(1) : frame;
}

// Why tf cannot hold `pose` as the frame `name`, or empty, its orientation
// then made a unit quaternion: tf listeners drop a transform that is not
// finite, not a rotation, without a parent or its own parent, and a peer's
// such pose would take the frame away.
std::string frameFault(const std::string& name, geometry_msgs::PoseStamped& pose)
{
  const std::string parent = tfName(pose.header.frame_id);
  if (parent.empty())
    return "it has no frame id";
  if (parent == tfName(name))
    return "it is given in its own frame";
  if (!isFinite(pose.pose.position))
    return "its position is not finite";
  geometry_msgs::Quaternion& q = pose.pose.orientation;
  const double norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!std::isfinite(norm) || norm < 1e-9)
    return "its orientation is no rotation";
  q.x /= norm;
  q.y /= norm;
  q.z /= norm;
  q.w /= norm;
  return "";
}

}  // namespace

// Checks its arguments before creating any timer, service or subscription, so a refused
// construction leaves none behind. An empty name switches its part off, and a query rate of 0 is
// accepted when there is no lookup service.
ItemFrameCaster::ItemFrameCaster(ros::NodeHandle& nodeHandle, const std::string& registerObjectService,
                                 unsigned int publishTFRate, unsigned int queryObjectInfoRate,
                                 const std::string& objectTopic, const std::string& objectService)
  : node(nodeHandle)
{
  if (objectTopic.empty() && objectService.empty())
    refuse("Can't use ItemFrameCaster if neither service nor object info topic is set");
  if (publishTFRate == 0)
    refuse("ItemFrameCaster: the frame publishing rate must be positive");
  if (!objectService.empty() && queryObjectInfoRate == 0)
    refuse("ItemFrameCaster: the object query rate must be positive");

  publishTFTimer = node.createTimer(ros::Rate(static_cast<double>(publishTFRate)), &ItemFrameCaster::publishTFEvent,
                                    this);
  if (!registerObjectService.empty())
  {
    ROS_INFO_STREAM("Advertising service " << registerObjectService);
    registerServer = node.advertiseService(registerObjectService, &ItemFrameCaster::registerObjectService, this);
  }
  if (!objectService.empty())
  {
    queryObjectInfoTimer = node.createTimer(ros::Rate(static_cast<double>(queryObjectInfoRate)),
                                            &ItemFrameCaster::queryObjectPoseEvent, this);
    objectInfoClient = node.serviceClient<percept_msgs::ObjectInfo>(objectService);
  }
  if (!objectTopic.empty())
    objectSubscriber = node.subscribe(objectTopic, 1000, &ItemFrameCaster::objectCallback, this);
}

ItemFrameCaster::~ItemFrameCaster() = default;

bool ItemFrameCaster::isRegistered(const std::string& name) const
{
  boost::recursive_mutex::scoped_lock lock(objectsMutex);
  return objects.count(name) > 0;
}

// Returns true for every outcome, because false would make the call itself fail and the caller
// would lose the code: 0 added, 1 already registered, 2 no pose.
bool ItemFrameCaster::registerObjectService(percept_msgs::RegisterObject::Request& request,
                                            percept_msgs::RegisterObject::Response& response)
{
  ROS_INFO_STREAM("Calling ItemFrameCaster service with " << request.name);
  response.success = static_cast<int8_t>(registerObject(request.name, true));
  return true;
}

int ItemFrameCaster::registerObject(const std::string& name, bool printWarnings)
{
  // A failed lookup leaves the object empty, which has no pose.
  percept_msgs::Object object;
  queryObjectPose(name, object, false);

  geometry_msgs::PoseStamped pose;
  std::string fault;
  if (!ObjectFunctions::getObjectPose(object, pose) || !(fault = frameFault(name, pose)).empty())
  {
    if (printWarnings)
      ROS_WARN_STREAM("ItemFrameCaster: Could not get pose for object '" << name << "'"
                                                                         << (fault.empty() ? "" : ": " + fault));
    return 2;
  }

  bool inserted;
  {
    boost::recursive_mutex::scoped_lock lock(objectsMutex);
    inserted = objects.insert(std::make_pair(name, pose)).second;
  }
  if (inserted)
    return 0;
  if (printWarnings)
    ROS_WARN_STREAM("Object " << name
                              << " could not be added in ItemFrameCaster because it was "
                                 "already registered.");
  return 1;
}

bool ItemFrameCaster::queryObjectPose(const std::string& name, percept_msgs::Object& object, bool printErrors)
{
  // The client is assigned only when a lookup service was named; otherwise it is invalid, and
  // registration then ends with code 2.
  if (!objectInfoClient)
  {
    if (printErrors)
      ROS_ERROR("ItemFrameCaster: Service to request percept_msgs/Object is not running.");
    return false;
  }
  percept_msgs::ObjectInfo lookup;
  lookup.request.name = name;
  lookup.request.get_geometry = false;
  if (!objectInfoClient.call(lookup))
  {
    if (printErrors)
      ROS_ERROR("ItemFrameCaster: Failed to call service to obtain object info");
    return false;
  }
  // An unknown name arrives as the empty object, which the pose step rejects.
  object = lookup.response.object;
  return true;
}

void ItemFrameCaster::sendTF(const geometry_msgs::PoseStamped& pose, const std::string& name)
{
  const geometry_msgs::Point& p = pose.pose.position;
  const geometry_msgs::Quaternion& q = pose.pose.orientation;
  tf::Transform transform(tf::Quaternion(q.x, q.y, q.z, q.w), tf::Vector3(p.x, p.y, p.z));
  tfBroadcaster.sendTransform(tf::StampedTransform(transform, pose.header.stamp, pose.header.frame_id, name));
}

bool ItemFrameCaster::updateObject(const percept_msgs::Object& object)
{
  geometry_msgs::PoseStamped pose;
  if (!ObjectFunctions::getObjectPose(object, pose))
  {
    ROS_ERROR("ItemFrameCaster: Could not get pose");
    return false;
  }
  const std::string fault = frameFault(object.name, pose);
  if (!fault.empty())
  {
    ROS_ERROR_STREAM("ItemFrameCaster: Refusing the pose of object " << object.name << ": " << fault);
    return false;
  }
  {
    boost::recursive_mutex::scoped_lock lock(objectsMutex);
    const auto entry = objects.find(object.name);
    if (entry != objects.end())
    {
      entry->second = pose;
      return true;
    }
  }
  ROS_ERROR_STREAM("ItemFrameCaster: Could not update object "
                   << object.name << " because it was not registered. Call registerObject() to add it.");
  return false;
}

void ItemFrameCaster::objectCallback(const percept_msgs::Object& object)
{
  updateObject(object);
}

void ItemFrameCaster::publishTFEvent(const ros::TimerEvent&)
{
  boost::recursive_mutex::scoped_lock lock(objectsMutex);
  for (auto& entry : objects)
  {
    // The stamp is renewed at each tick, so tf listeners see a current frame even when the pose
    // has not changed.
    entry.second.header.stamp = ros::Time::now();
    sendTF(entry.second, entry.first);
  }
}

void ItemFrameCaster::queryObjectPoseEvent(const ros::TimerEvent&)
{
  // Held across the lookups, and updateObject locks it again in the same thread, which is why the
  // mutex must be recursive. Updating assigns to an existing entry and inserts none, so the
  // iteration stays valid.
  boost::recursive_mutex::scoped_lock lock(objectsMutex);
  for (const auto& entry : objects)
  {
    percept_msgs::Object object;
    if (queryObjectPose(entry.first, object, true))
      updateObject(object);
  }
}

}  // namespace percept_msgs_tools
