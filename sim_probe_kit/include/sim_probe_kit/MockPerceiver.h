#ifndef SIM_PROBE_KIT_MOCK_PERCEIVER_H
#define SIM_PROBE_KIT_MOCK_PERCEIVER_H

#include <boost/thread/mutex.hpp>
#include <percept_msgs/Object.h>
#include <ros/ros.h>
#include <sim_probe_kit/RecognizeGazeboObject.h>

#include <set>
#include <string>

namespace sim_probe_kit
{

/**
 * Pretends to recognise objects of the simulated world: a recognition
 * request looks the object up in the simulator, publishes it, registers it
 * with the frame broadcaster and, on request, keeps re-publishing it with a
 * fresh pose at the configured rate. An answer's `success` is true only when
 * the object was found by that request; a name is re-published only after a
 * successful recognition and until the lookup says it is no object.
 *
 * Reads its settings under "/sim_probe_kit"; `publish_recognition_rate`
 * must be a positive integer, otherwise the constructor throws
 * std::runtime_error.
 */
class MockPerceiver
{
public:
  MockPerceiver();
  virtual ~MockPerceiver();

  MockPerceiver(const MockPerceiver&) = delete;
  MockPerceiver& operator=(const MockPerceiver&) = delete;

  bool recognizeObject(sim_probe_kit::RecognizeGazeboObject::Request& request,
                       sim_probe_kit::RecognizeGazeboObject::Response& response);

  void publishRecognitionEvent(const ros::TimerEvent& event);

  /// Repeats the lookup until it succeeds or `timeout` seconds have passed on the ROS clock or on the wall
  /// clock, whichever comes first (a simulated clock may stand still).
  bool waitForQueryObjectInfo(const std::string& name, percept_msgs::Object& object, bool getGeometry, float timeout,
                              float checkStepTime, bool printErrors);

  bool queryObjectInfo(const std::string& name, percept_msgs::Object& object, bool getGeometry, bool printErrors);

private:
  enum class Lookup
  {
    FOUND,
    ABSENT,
    CALL_FAILED
  };
  Lookup lookUp(const std::string& name, percept_msgs::Object& object, bool getGeometry);

  std::string objectsTopic;
  std::string requestObjectService;
  std::string recognizeObjectService;
  std::string registerObjectService;
  ros::Publisher objectPublisher;
  ros::ServiceClient objectInfoClient;
  ros::ServiceClient registerObjectClient;
  ros::ServiceServer recognizeObjectServer;
  std::set<std::string> republishedObjects;
  boost::mutex republishedObjectsMutex;
  ros::Timer republishTimer;
  ros::NodeHandle node;
};

}  // namespace sim_probe_kit

#endif  // SIM_PROBE_KIT_MOCK_PERCEIVER_H
