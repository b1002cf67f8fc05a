// Simulated object recogniser: serves recognition requests until ROS shuts down.
#include <ros/ros.h>
#include <safe_logger_services/logger_list_service.h>

#include <stdexcept>

#include "sim_probe_kit/MockPerceiver.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "mock_perceiver");
  try
  {
    sim_probe_kit::MockPerceiver perceiver;
    const safe_logger_services::LoggerListService loggerList;
    ros::spin();
  }
  catch (const std::runtime_error&)
  {
    return 1;  // the constructor has logged why
  }
  return 0;
}
