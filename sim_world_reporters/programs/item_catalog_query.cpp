// Asks the simulator's object lookup service for one object and prints the answer.
#include <percept_msgs/ObjectInfo.h>
#include <ros/ros.h>

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "sim_item_catalog_client");
  // ros::init has already taken remappings such as __name:=x out of argc and argv, so the program
  // name and exactly one object name must be left here.
  if (argc != 2)
  {
    ROS_INFO("usage: %s <object-name>", argv[0]);
    return 1;
  }

  ros::NodeHandle node;
  std::string serviceName;
  node.param<std::string>("sim_world_reporters/request_object_service", serviceName, "world/request_object");
  ROS_INFO("Using object info service name: <%s>", serviceName.c_str());

  percept_msgs::ObjectInfo lookup;
  lookup.request.name = argv[1];
  lookup.request.get_geometry = true;
  ros::ServiceClient client = node.serviceClient<percept_msgs::ObjectInfo>(serviceName);
  // The call fails when nobody serves the name; an answered call for an unknown object leaves
  // success at 0. Both end with status 1.
  if (!client.call(lookup) || !lookup.response.success)
  {
    ROS_ERROR("Failed to call service %s, success flag: %i", serviceName.c_str(), lookup.response.success ? 1 : 0);
    return 1;
  }
  ROS_INFO("Result:");
  std::cout << lookup.response << std::endl;
  return 0;
}
