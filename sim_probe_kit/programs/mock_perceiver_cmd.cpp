// Sends one recognition request to the simulated recogniser and prints the answer.
// Exits 0 only when the object was recognised, 1 otherwise.
#include <ros/ros.h>
#include <sim_probe_kit/RecognizeGazeboObject.h>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "mock_perceiver_cmd");
  if (argc != 3)
  {
    ROS_INFO("usage: %s <object-name> <republish-flag>", argv[0]);
    return 1;
  }

  ros::NodeHandle node;
  std::string serviceName;
  node.param<std::string>("sim_probe_kit/recognize_object_service", serviceName, "/gazebo/recognize_object");
  ROS_INFO("Got recognize object service topic name: <%s>", serviceName.c_str());

  sim_probe_kit::RecognizeGazeboObject recognition;
  recognition.request.name = argv[1];
  // As atoi reads it (no number gives 0), kept to the flag's 8 bits.
  recognition.request.republish = static_cast<uint8_t>(static_cast<int>(std::strtol(argv[2], nullptr, 10)));

  ros::ServiceClient client = node.serviceClient<sim_probe_kit::RecognizeGazeboObject>(serviceName);
  if (!client.call(recognition))
  {
    ROS_ERROR("Failed to call service %s", serviceName.c_str());
    return 1;
  }
  ROS_INFO("Result:");
  std::cout << recognition.response << std::endl;
  if (!recognition.response.success)
  {
    ROS_ERROR("Service %s did not recognise %s", serviceName.c_str(), recognition.request.name.c_str());
    return 1;
  }
  return 0;
}
