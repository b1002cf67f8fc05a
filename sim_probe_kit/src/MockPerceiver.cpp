/*
 * Answers recognition requests by asking the simulator's lookup service for the named object, then
 * publishing it and registering its name. Names requested with the republish flag go into a set
 * that a timer walks, looking each one up again and publishing its fresh state. Service callback
 * and timer share that set under one mutex, which both hold during their lookups, so a slow lookup
 * in one delays the other. All lookups end in lookUp(), whose three results separate an object
 * that is gone from a service that did not answer.
 */
#include "sim_probe_kit/MockPerceiver.h"

#include <percept_msgs/ObjectInfo.h>
#include <percept_msgs/RegisterObject.h>
#include <typed_params/typed_params.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace sim_probe_kit
{
namespace
{

// Waits sleep in short wall-clock slices and end on whichever clock passes
// their time first: a simulated clock that stands still (or a simulator
// that is gone) must not hold a recognition request for ever.
const double kSleepSlice = 0.01;

// Seconds between two ERROR lines of a re-publication that keeps failing.
const double kFailureLogPeriod = 10.0;

// Time since construction, taken as the larger of the two clocks' readings. With simulated time
// stopped, 3 s on the wall still count as 3; with a simulation at double speed, 3 s are reached
// after 1.5 on the wall.
class ElapsedTime
{
public:
  ElapsedTime() : rosStart(ros::Time::now()), wallStart(ros::WallTime::now()) {}

  double seconds() const
  {
    return std::max((ros::Time::now() - rosStart).toSec(), (ros::WallTime::now() - wallStart).toSec());
  }

private:
  ros::Time rosStart;
  ros::WallTime wallStart;
};

}  // namespace

MockPerceiver::MockPerceiver()
{
  // Used for reading settings only. Services and topics go through the member handle, so a
  // relative name such as "world/objects" resolves in the node's own namespace and not under this
  // one.
  ros::NodeHandle params("/sim_probe_kit");
  typed_params::read<std::string>(params, "objects_topic", objectsTopic, "world/objects");
  ROS_INFO("Got objects topic name: <%s>", objectsTopic.c_str());
  typed_params::read<std::string>(params, "request_object_service", requestObjectService, "world/request_object");
  ROS_INFO("Got object service topic name: <%s>", requestObjectService.c_str());
  typed_params::read<std::string>(params, "recognize_object_service", recognizeObjectService, "/recognize_object");
  typed_params::read<std::string>(params, "register_object_tf_service", registerObjectService, "/register_object");
  ROS_INFO("Got register object tf service topic name: <%s>", registerObjectService.c_str());

  // No sensible default exists: a timer at a made-up rate would hide a broken deployment.
  int publishRate = 0;
  // getParam also fails when the value has another type. Throwing here, before anything is
  // advertised, means that a misconfigured node never appears to offer recognition.
  if (!params.getParam("publish_recognition_rate", publishRate) || publishRate <= 0)
  {
    const std::string message = "Parameter " + params.resolveName("publish_recognition_rate") +
                                " must be set to a positive integer rate in Hz";
    ROS_ERROR("%s", message.c_str());
    throw std::runtime_error(message);
  }

  // With an empty name the client stays invalid, and lookUp() reports each lookup as a failed
  // call.
  if (!requestObjectService.empty())
    objectInfoClient = node.serviceClient<percept_msgs::ObjectInfo>(requestObjectService);
  if (!registerObjectService.empty())
    registerObjectClient = node.serviceClient<percept_msgs::RegisterObject>(registerObjectService);
  recognizeObjectServer = node.advertiseService(recognizeObjectService, &MockPerceiver::recognizeObject, this);
  objectPublisher = node.advertise<percept_msgs::Object>(objectsTopic, 100);
  // The rate becomes the timer's period: 10 gives a tick every 0.1 s of ROS time, so ticks stop
  // while a simulated clock stands still.
  republishTimer = node.createTimer(ros::Rate(static_cast<double>(publishRate)), &MockPerceiver::publishRecognitionEvent,
                                    this);
}

MockPerceiver::~MockPerceiver() = default;

// Returns true even when nothing was found, because false would make the service call itself fail
// for the client; the outcome travels in response.success.
bool MockPerceiver::recognizeObject(sim_probe_kit::RecognizeGazeboObject::Request& request,
                                    sim_probe_kit::RecognizeGazeboObject::Response& response)
{
  const std::string& name = request.name;
  ROS_INFO_STREAM("Recognizing object " << name);

  // A name is republished only while a recognition of it succeeds, so that
  // names that are no object never stay in the set.
  boost::mutex::scoped_lock lock(republishedObjectsMutex);
  if (republishedObjects.count(name) > 0)
  {
    if (request.republish)
    {
      ROS_WARN_STREAM("The object " << name << " was already set to being "
                                    << "continously published. No need to call "
                                       "MockPerceiverService again.");
      // Answered from a lookup of its own: the object may be gone since.
      percept_msgs::Object object;
      // Only existence matters, so no geometry is asked for and the object is dropped. With 3 s
      // and pauses of 0.5 s there are at most six attempts.
      response.success = waitForQueryObjectInfo(name, object, false, 3.0f, 0.5f, false);
      if (!response.success)
      {
        ROS_ERROR_STREAM("Could not find object " << name << "; it is no longer re-published");
        republishedObjects.erase(name);
      }
      return true;
    }
    ROS_INFO_STREAM("Removing object " << name << " from being re-published");
    // Clearing the flag ends the repetition but not the request: control goes on to an ordinary
    // one-time recognition below.
    republishedObjects.erase(name);
  }

  percept_msgs::Object object;
  response.success = waitForQueryObjectInfo(name, object, true, 3.0f, 0.5f, false);
  if (!response.success)
  {
    ROS_ERROR_STREAM("Could not find object " << name);
    return true;
  }
  // Reached only after a successful lookup, which keeps unknown names out of the set.
  if (request.republish)
    republishedObjects.insert(name);

  objectPublisher.publish(object);

  percept_msgs::RegisterObject registration;
  registration.request.name = object.name;
  // Registration is an extra: if its client is invalid or the call fails, the answer still reports
  // the object as recognised.
  if (registerObjectClient && registerObjectClient.call(registration))
  {
    ROS_INFO("MockPerceiver: Register tf result:");
    std::cout << registration.response << std::endl;
  }
  return true;
}

void MockPerceiver::publishRecognitionEvent(const ros::TimerEvent&)
{
  // Without subscribers no lookups are made either, so names of vanished objects stay in the set
  // until someone listens again.
  if (objectPublisher.getNumSubscribers() == 0)
    return;

  boost::mutex::scoped_lock lock(republishedObjectsMutex);
  // The loop header does not advance the iterator; each case must do so itself, since erasing
  // invalidates the current position and returns the next.
  for (auto name = republishedObjects.begin(); name != republishedObjects.end();)
  {
    percept_msgs::Object object;
    // A single lookup instead of the waiting variant, which could hold the mutex for seconds per
    // missing name.
    switch (lookUp(*name, object, false))
    {
      case Lookup::FOUND:
        objectPublisher.publish(object);
        ++name;
        break;
      case Lookup::ABSENT:
        ROS_ERROR_STREAM("Could not find object " << *name << "; it is no longer re-published");
        // Must follow the log line, which still reads the name that this destroys.
        name = republishedObjects.erase(name);
        break;
      case Lookup::CALL_FAILED:
        // The lookup service is away: every name fails on every tick until it is back.
        ROS_ERROR_STREAM_THROTTLE(kFailureLogPeriod, "Could not find object "
                                                         << *name << " because the service request failed (at most "
                                                         << "one such line every " << kFailureLogPeriod << " s)");
        // A failed call says nothing about the object, so the name is kept and tried again at the
        // next tick.
        ++name;
        break;
    }
  }
}

// The first attempt is immediate, but a timeout of 0 or less allows none. The limit is checked
// only between attempts, so a slow call or the last pause can overrun it.
bool MockPerceiver::waitForQueryObjectInfo(const std::string& name, percept_msgs::Object& object, bool getGeometry,
                                           float timeout, float checkStepTime, bool printErrors)
{
  const ElapsedTime elapsedSince;
  float elapsed = 0;
  while (timeout > elapsed && ros::ok())
  {
    if (queryObjectInfo(name, object, getGeometry, printErrors))
      return true;
    // The pause is counted from the end of the lookup: with calls of 0.2 s and a step of 0.5 s,
    // attempts start at about 0, 0.7, 1.4, 2.1 and 2.8 s, and the wait ends near 3.5 s.
    const double pauseStart = elapsedSince.seconds();
    while (elapsedSince.seconds() - pauseStart < checkStepTime && ros::ok())
      ros::WallDuration(kSleepSlice).sleep();
    elapsed = static_cast<float>(elapsedSince.seconds());
  }
  return false;
}

// Reduces the three lookup results to found or not; callers that must tell absence from a failed
// call use lookUp() directly.
bool MockPerceiver::queryObjectInfo(const std::string& name, percept_msgs::Object& object, bool getGeometry,
                                    bool printErrors)
{
  const Lookup result = lookUp(name, object, getGeometry);
  if (printErrors && result == Lookup::CALL_FAILED)
    ROS_ERROR("Could not get object %s because service request failed.", name.c_str());
  if (printErrors && result == Lookup::ABSENT)
    ROS_ERROR("Could not get object %s because it does not exist.", name.c_str());
  return result == Lookup::FOUND;
}

// Makes one blocking call and writes to `object` only when the result is FOUND.
MockPerceiver::Lookup MockPerceiver::lookUp(const std::string& name, percept_msgs::Object& object, bool getGeometry)
{
  percept_msgs::ObjectInfo lookup;
  lookup.request.name = name;
  lookup.request.get_geometry = getGeometry;
  if (!objectInfoClient || !objectInfoClient.call(lookup))
    return Lookup::CALL_FAILED;
  if (!lookup.response.success)
    return Lookup::ABSENT;
  object = lookup.response.object;
  return Lookup::FOUND;
}

}  // namespace sim_probe_kit
