// Registers one object with the frame broadcaster and prints the answer.
#include <percept_msgs/RegisterObject.h>
#include <ros/ros.h>

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "enroll_item_client");
  // ros::init has removed remapping arguments such as __name:=renamed, so the count covers what is
  // left: a lone remapping still gets the usage text.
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
    return 0;
  }
  ROS_INFO("Using register object service name: <%s>", serviceName.c_str());

  percept_msgs::RegisterObject registration;
  registration.request.name = argv[1];
  ros::ServiceClient client = node.serviceClient<percept_msgs::RegisterObject>(serviceName);
  // False means the call itself failed. Code 1 or 2 from the broadcaster is a completed call and
  // is printed below as the result, for example success: 2.
  if (!client.call(registration))
  {
    ROS_ERROR("Failed to call service %s", serviceName.c_str());
    return 0;
  }
  ROS_INFO("Result:");
  std::cout << registration.response << std::endl;
  return 0;
}
