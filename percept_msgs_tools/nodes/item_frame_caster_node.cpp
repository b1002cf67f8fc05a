// Broadcasts tf frames of registered objects until ROS shuts down.
#include <ros/ros.h>
#include <safe_logger_services/logger_list_service.h>
#include <typed_params/typed_params.h>

#include <stdexcept>
#include <string>

#include "percept_msgs_tools/ItemFrameCaster.h"

namespace
{

// The rates go on as unsigned integers: a non-positive one is refused here.
bool readRate(ros::NodeHandle& params, const std::string& key, int defaultRate, int& rate)
{
  typed_params::read(params, key, rate, defaultRate);
  // A negative rate would wrap when converted: -3 becomes 4294967293 in a 32-bit unsigned int,
  // which the caster's own check for zero would let through.
  if (rate > 0)
    return true;
  ROS_ERROR("Parameter %s must be a positive integer rate in Hz, not %d", params.resolveName(key).c_str(), rate);
  return false;
}

}  // namespace

int main(int argc, char** argv)
{
  ros::init(argc, argv, "item_frame_caster");

  // This handle names a fixed namespace rather than the private one, so without a surrounding
  // namespace the keys stay under /item_frame_caster even if the node is renamed. The client
  // program reads the service name from there.
  ros::NodeHandle params("item_frame_caster");
  const safe_logger_services::LoggerListService loggerList;
  std::string registerService, objectTopic, objectService;
  typed_params::read<std::string>(params, "register_object_service", registerService, "/register_object");
  typed_params::read<std::string>(params, "object_topic", objectTopic, "/gazebo_world/object");
  typed_params::read<std::string>(params, "object_service", objectService, "/gazebo_world/object_info");
  int publishTFRate, queryRate;
  // The first refused rate ends the program with status 1, and the second is then not read.
  if (!readRate(params, "publish_tf_rate", 10, publishTFRate) ||
      !readRate(params, "query_object_info_rate", 1, queryRate))
    return 1;

  ROS_INFO_STREAM("Starting ItemFrameCaster with topics: register="
                  << registerService << ", object=" << objectTopic << ", object service=" << objectService
                  << " tf rate =" << publishTFRate << ", query info rate: " << queryRate);
  ros::NodeHandle node;
  try
  {
    // Both rates are positive by now, so of the constructor's own checks just the one for an empty
    // topic together with an empty service can still throw. The caster must outlive the spin call,
    // whose callbacks use it.
    percept_msgs_tools::ItemFrameCaster caster(node, registerService, publishTFRate, queryRate, objectTopic,
                                               objectService);
    ros::spin();
    ROS_INFO("Exit ItemFrameCaster");
  }
  catch (const std::runtime_error&)
  {
    return 1;  // the constructor has logged why
  }
  return 0;
}
