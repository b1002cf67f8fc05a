#ifndef SAFE_LOGGER_SERVICES_LOGGER_LIST_SERVICE_H
#define SAFE_LOGGER_SERVICES_LOGGER_LIST_SERVICE_H

#include <ros/callback_queue.h>
#include <ros/console.h>
#include <ros/ros.h>
#include <roscpp/GetLoggers.h>

#include <map>
#include <string>

namespace safe_logger_services
{

/**
 * This process's rosconsole loggers with their effective levels, as
 * ros::console::get_loggers gives them, read from log4cxx without taking
 * ownership of its logger repository. Debian 12's get_loggers wraps the
 * repository pointer log4cxx 1.0 lends it in an owning shared pointer and
 * so deletes the repository on return: the next logger created after it
 * crashes the process. log4cxx's levels beyond rosconsole's count as the
 * nearest one: TRACE as Debug, OFF as Fatal.
 */
std::map<std::string, ros::console::levels::Level> currentLoggers();

/**
 * Serves the node's "~get_loggers" (what `rosconsole list`, `get`, `set`
 * and rqt_logger_level call) in place of roscpp's own, which corrupts log4cxx
 * as above, while it lives. Build one per process once the node has
 * started (after its first ros::NodeHandle). Answered from a thread of its
 * own, as roscpp serves its built-in services: the program need not spin.
 * roscpp's "~set_logger_level" stays: it names loggers one by one and does
 * not touch the repository.
 */
class LoggerListService
{
public:
  LoggerListService();

  LoggerListService(const LoggerListService&) = delete;
  LoggerListService& operator=(const LoggerListService&) = delete;

private:
  bool answer(roscpp::GetLoggers::Request& request, roscpp::GetLoggers::Response& response);

  // Destroyed in reverse: the spinner stops before the service goes, and both before the queue.
  ros::CallbackQueue queue_;
  ros::NodeHandle node_;
  ros::ServiceServer server_;
  ros::AsyncSpinner spinner_;
};

}  // namespace safe_logger_services

#endif  // SAFE_LOGGER_SERVICES_LOGGER_LIST_SERVICE_H
