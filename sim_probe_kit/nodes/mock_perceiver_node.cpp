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
    // Before the recognition service, so that a peer which waits for that
    // service finds our get_loggers already in place.
    const safe_logger_services::LoggerListService loggerList;
    sim_probe_kit::MockPerceiver perceiver;
    ros::spin();
  }
  catch (const std::runtime_error&)
  {
    return 1;  // the constructor has logged why
  }
  return 0;
}
