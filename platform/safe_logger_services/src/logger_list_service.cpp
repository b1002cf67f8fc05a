/*
 * Answers the node's get_loggers service from a private callback queue with its own spinner
 * thread. A request reaches answer(), which takes a fresh snapshot from currentLoggers() and turns
 * the levels into the service's words. No logger state is kept between requests.
 */
#include "safe_logger_services/logger_list_service.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <ros/service_manager.h>

namespace safe_logger_services
{
namespace
{

// Tests the thresholds in ascending order, so a level between two of them takes the more severe
// one: 15000, between DEBUG (10000) and INFO (20000), becomes Info.
ros::console::levels::Level rosconsoleLevel(const log4cxx::LevelPtr& level)
{
  const int value = level->toInt();
  if (value <= log4cxx::Level::DEBUG_INT)
    return ros::console::levels::Debug;
  if (value <= log4cxx::Level::INFO_INT)
    return ros::console::levels::Info;
  if (value <= log4cxx::Level::WARN_INT)
    return ros::console::levels::Warn;
  if (value <= log4cxx::Level::ERROR_INT)
    return ros::console::levels::Error;
  return ros::console::levels::Fatal;
}

// The level names roscpp's own service answers with.
const char* serviceLevelName(ros::console::levels::Level level)
{
  switch (level)
  {
    case ros::console::levels::Debug:
      return "debug";
    case ros::console::levels::Info:
      return "info";
    case ros::console::levels::Warn:
      return "warn";
    case ros::console::levels::Error:
      return "error";
    default:
      return "fatal";
  }
}

}  // namespace

std::map<std::string, ros::console::levels::Level> currentLoggers()
{
  // LogManager shares the repository it owns; nothing here owns it alone.
  std::map<std::string, ros::console::levels::Level> loggers;
  for (const log4cxx::LoggerPtr& logger : log4cxx::LogManager::getCurrentLoggers())
  {
    std::string name;
    logger->getName(name);
    // A logger with no level of its own reports the one it inherits from its nearest ancestor that
    // has one.
    loggers[name] = rosconsoleLevel(logger->getEffectiveLevel());
  }
  return loggers;
}

LoggerListService::LoggerListService() : node_("~"), spinner_(1, &queue_)
{
  node_.setCallbackQueue(&queue_);
  const std::string name = node_.resolveName("get_loggers");
  // roscpp refuses a second service of the same name in one process, so its built-in one must go
  // first. The queue is set before advertising because the service takes the node handle's queue
  // at that moment.
  ros::ServiceManager::instance()->unadvertiseService(name);
  server_ = node_.advertiseService(name, &LoggerListService::answer, this);
  if (!server_)
    ROS_ERROR("Cannot serve %s: it stays unserved", name.c_str());
  spinner_.start();
}

bool LoggerListService::answer(roscpp::GetLoggers::Request&, roscpp::GetLoggers::Response& response)
{
  for (const auto& logger : currentLoggers())
  {
    roscpp::Logger entry;
    entry.name = logger.first;
    entry.level = serviceLevelName(logger.second);
    response.loggers.push_back(entry);
  }
  return true;
}

}  // namespace safe_logger_services
