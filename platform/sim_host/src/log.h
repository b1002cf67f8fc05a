/*
 * Sends the host's messages to the ROS console. The do-while makes INFO and WARN a single
 * statement, so they also fit under an unbraced if with an else.
 */
#ifndef SIM_HOST_LOG_H
#define SIM_HOST_LOG_H

#include <ros/console.h>

#include <gazebo/common/Console.hh>

// The host's own lines; Console::SetQuiet drops INFO and WARN.
#define SIM_HOST_INFO(args)                   \
  do                                          \
  {                                           \
    if (!gazebo::common::Console::GetQuiet()) \
      ROS_INFO_STREAM(args);                  \
  } while (false)
#define SIM_HOST_WARN(args)                   \
  do                                          \
  {                                           \
    if (!gazebo::common::Console::GetQuiet()) \
      ROS_WARN_STREAM(args);                  \
  } while (false)
// Not gated, so errors are logged in quiet mode too.
#define SIM_HOST_ERROR(args) ROS_ERROR_STREAM(args)

#endif  // SIM_HOST_LOG_H
