#include "sim_probe_kit/MockPerceiver.h"

#include <percept_msgs/ObjectInfo.h>
#include <percept_msgs/RegisterObject.h>

#include <iostream>
#include <stdexcept>

namespace sim_probe_kit
{

MockPerceiver::MockPerceiver()
{
  ros::NodeHandle params("/sim_probe_kit");
  params.param<std::string>("objects_topic", objectsTopic, "world/objects");
  ROS_INFO("Got objects topic name: <%s>", objectsTopic.c_str());
  params.param<std::string>("request_object_service", requestObjectService, "world/request_object");
  ROS_INFO("Got object service topic name: <%s>", requestObjectService.c_str());
  params.param<std::string>("recognize_object_service", recognizeObjectService, "/recognize_object");
  params.param<std::string>("register_object_tf_service", registerObjectService, "/register_object");
  ROS_INFO("Got register object tf service topic name: <%s>", registerObjectService.c_str());

  // No sensible default exists: a timer at a made-up rate would hide a broken deployment.
  int publishRate = 0;
  if (!params.getParam("publish_recognition_rate", publishRate) || publishRate <= 0)
  {
    const std::string message = "Parameter " + params.resolveName("publish_recognition_rate") +
                                " must be set to a positive integer rate in Hz";
    ROS_ERROR("%s", message.c_str());
    throw std::runtime_error(message);
  }

  if (!requestObjectService.empty())
    objectInfoClient = node.serviceClient<percept_msgs::ObjectInfo>(requestObjectService);
  if (!registerObjectService.empty())
    registerObjectClient = node.serviceClient<percept_msgs::RegisterObject>(registerObjectService);
  recognizeObjectServer = node.advertiseService(recognizeObjectService, &MockPerceiver::recognizeObject, this);
  objectPublisher = node.advertise<percept_msgs::Object>(objectsTopic, 100);
  republishTimer = node.createTimer(ros::Rate(static_cast<double>(publishRate)), &MockPerceiver::publishRecognitionEvent,
                                    this);
}

MockPerceiver::~MockPerceiver() = default;

bool MockPerceiver::recognizeObject(sim_probe_kit::RecognizeGazeboObject::Request& request,
                                    sim_probe_kit::RecognizeGazeboObject::Response& response)
{
  const std::string& name = request.name;
  ROS_INFO_STREAM("Recognizing object " << name);
  response.success = true;

  boost::mutex::scoped_lock lock(republishedObjectsMutex);
  if (republishedObjects.count(name) > 0)
  {
    if (request.republish)
    {
      ROS_WARN_STREAM("The object " << name << " was already set to being "
                                    << "continously published. No need to call "
                                       "MockPerceiverService again.");
      return true;
    }
    ROS_INFO_STREAM("Removing object " << name << " from being re-published");
    republishedObjects.erase(name);
  }
  if (request.republish)
    republishedObjects.insert(name);

  percept_msgs::Object object;
  if (!waitForQueryObjectInfo(name, object, true, 3.0f, 0.5f, false))
  {
    ROS_ERROR_STREAM("Could not find object " << name);
    response.success = false;
    return true;
  }

  objectPublisher.publish(object);

  percept_msgs::RegisterObject registration;
  registration.request.name = object.name;
  if (registerObjectClient && registerObjectClient.call(registration))
  {
    ROS_INFO("MockPerceiver: Register tf result:");
    std::cout << registration.response << std::endl;
  }
  return true;
}

void MockPerceiver::publishRecognitionEvent(const ros::TimerEvent&)
{
  if (objectPublisher.getNumSubscribers() == 0)
    return;

  boost::mutex::scoped_lock lock(republishedObjectsMutex);
  for (const std::string& name : republishedObjects)
  {
    percept_msgs::Object object;
    if (queryObjectInfo(name, object, false, true))
      objectPublisher.publish(object);
    else
      ROS_ERROR_STREAM("Could not find object " << name);
  }
}

bool MockPerceiver::waitForQueryObjectInfo(const std::string& name, percept_msgs::Object& object, bool getGeometry,
                                           float timeout, float checkStepTime, bool printErrors)
{
  const ros::Time start = ros::Time::now();
  float elapsed = 0;
  while (timeout > elapsed)
  {
    if (queryObjectInfo(name, object, getGeometry, printErrors))
      return true;
    ros::Duration(checkStepTime).sleep();
    elapsed = static_cast<float>((ros::Time::now() - start).toSec());
  }
  return false;
}

bool MockPerceiver::queryObjectInfo(const std::string& name, percept_msgs::Object& object, bool getGeometry,
                                    bool printErrors)
{
  percept_msgs::ObjectInfo lookup;
  lookup.request.name = name;
  lookup.request.get_geometry = getGeometry;
  if (!objectInfoClient || !objectInfoClient.call(lookup))
  {
    if (printErrors)
      ROS_ERROR("Could not get object %s because service request failed.", name.c_str());
    return false;
  }
  if (!lookup.response.success)
  {
    if (printErrors)
      ROS_ERROR("Could not get object %s because it does not exist.", name.c_str());
    return false;
  }
  object = lookup.response.object;
  return true;
}

}  // namespace sim_probe_kit
