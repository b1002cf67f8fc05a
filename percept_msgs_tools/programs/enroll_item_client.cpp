// Registers one object with the frame broadcaster and prints the answer.
// Exits 0 only when the object was registered, 1 otherwise.
#include <percept_msgs/RegisterObject.h>
#include <ros/ros.h>

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "enroll_item_client");
  if (argc < 2)
  {
    ROS_INFO("usage: %s <object-name>", argv[0]);
    return 1;
  }

  ros::NodeHandle node;
  const std::string serviceKey = "/item_frame_caster/register_object_service";
  std::string serviceName;
  if (!node.getParam(serviceKey, serviceName))
  {
    ROS_ERROR("Missing parameter register_object_service");
    return 1;
  }
  ROS_INFO("Using register object service name: <%s>", serviceName.c_str());

  percept_msgs::RegisterObject registration;
  registration.request.name = argv[1];
  ros::ServiceClient client = node.serviceClient<percept_msgs::RegisterObject>(serviceName);
  if (!client.call(registration))
  {
    ROS_ERROR("Failed to call service %s", serviceName.c_str());
    return 1;
  }
  ROS_INFO("Result:");
  std::cout << registration.response << std::endl;
  if (registration.response.success != 0)
  {
    ROS_ERROR("Service %s did not register %s, code %d", serviceName.c_str(), registration.request.name.c_str(),
              registration.response.success);
    return 1;
  }
  return 0;
}
