/*
 * Collects rosconsole lines in memory, and lists or changes logger levels. Each capture enters
 * itself in the dispatcher's list when built and leaves it when destroyed, and the dispatcher
 * copies every line to the captures listed. Logging takes the dispatcher's mutex first and a
 * capture's mutex second, so code that holds a capture's mutex must not call the dispatcher or
 * log.
 */
#include "ros_test_support/log_capture.h"

#include "ros_test_support/wait.h"

#include <ros/service.h>
#include <roscpp/GetLoggers.h>
#include <roscpp/SetLoggerLevel.h>
#include <safe_logger_services/logger_list_service.h>

#include <algorithm>
#include <sstream>

namespace ros_test_support
{
namespace
{

// rosconsole holds a single extra appender, and a deregistered appender
// leaves it with none: so one appender stays registered for the life of the
// process and hands every line to the captures alive at the time.
class CaptureDispatcher : public ros::console::LogAppender
{
public:
  static CaptureDispatcher& instance()
  {
    // The initialiser runs once even if threads race to it. The object is never deleted, so the
    // pointer held by rosconsole stays valid until the process ends.
    static CaptureDispatcher* const dispatcher = [] {
      CaptureDispatcher* created = new CaptureDispatcher();
      ros::console::register_appender(created);
      return created;
    }();
    return *dispatcher;
  }

  void add(LogCapture* capture)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    captures_.push_back(capture);
  }

  void remove(LogCapture* capture)
  {
    // log() holds this same mutex while it delivers, so once remove() returns no thread is still
    // writing into the capture, and its members can be destroyed.
    std::lock_guard<std::mutex> lock(mutex_);
    captures_.erase(std::remove(captures_.begin(), captures_.end(), capture), captures_.end());
  }

  void log(ros::console::Level level, const char* str, const char* file, const char* function, int line) override
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (LogCapture* capture : captures_)
      capture->log(level, str, file, function, line);
  }

private:
  std::mutex mutex_;
  std::vector<LogCapture*> captures_;
};

}  // namespace

const char* levelName(ros::console::Level level)
{
  switch (level)
  {
    case ros::console::levels::Debug:
      return "DEBUG";
    case ros::console::levels::Info:
      return "INFO";
    case ros::console::levels::Warn:
      return "WARN";
    case ros::console::levels::Error:
      return "ERROR";
    case ros::console::levels::Fatal:
      return "FATAL";
    default:
      return "?";
  }
}

std::vector<std::string> loggersOf(const std::string& package)
{
  const std::string channel = std::string(ROSCONSOLE_ROOT_LOGGER_NAME) + "." + package;
  std::vector<std::string> names;
  for (const auto& logger : safe_logger_services::currentLoggers())
  {
    const std::string& name = logger.first;
    // The added dot keeps out packages that only share a prefix: for "arm", ros.arm and
    // ros.arm.driver match but ros.arm_tools does not.
    if (name == channel || name.compare(0, channel.size() + 1, channel + ".") == 0)
      names.push_back(name);
  }
  return names;  // sorted, as the map is
}

std::map<std::string, std::string> loggersServedBy(const std::string& nodeName)
{
  roscpp::GetLoggers call;
  std::map<std::string, std::string> levels;
  // A failed call yields an empty map, just as a node without loggers would.
  if (ros::service::call(nodeName + "/get_loggers", call))
    for (const roscpp::Logger& logger : call.response.loggers)
      levels[logger.name] = logger.level;
  return levels;
}

bool setLoggerLevelOf(const std::string& nodeName, const std::string& logger, const std::string& level)
{
  roscpp::SetLoggerLevel call;
  call.request.logger = logger;
  call.request.level = level;
  return ros::service::call(nodeName + "/set_logger_level", call);
}

LogCapture::LogCapture()
{
  CaptureDispatcher::instance().add(this);
}

LogCapture::~LogCapture()
{
  CaptureDispatcher::instance().remove(this);
}

void LogCapture::log(ros::console::Level level, const char* str, const char*, const char*, int)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // A std::string must not be built from a null pointer, so null text is stored as empty.
  entries_.push_back(LogEntry{ level, str ? str : "" });
}

std::vector<LogEntry> LogCapture::entries() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

size_t LogCapture::count(ros::console::Level level, const std::string& text) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  size_t matches = 0;
  // Levels must be equal, not merely as severe. An empty text matches every entry of the level.
  for (const LogEntry& entry : entries_)
    if (entry.level == level && entry.message.find(text) != std::string::npos)
      ++matches;
  return matches;
}

bool LogCapture::waitFor(ros::console::Level level, const std::string& text, double timeoutSeconds) const
{
  // No lock is held across the wait, as that would keep log() from adding the awaited line.
  return waitUntil([&] { return contains(level, text); }, timeoutSeconds);
}

std::string LogCapture::dump() const
{
  std::ostringstream text;
  // entries() returns a copy, so the formatting runs without the lock.
  for (const LogEntry& entry : entries())
    text << "[" << levelName(entry.level) << "] " << entry.message << "\n";
  return text.str();
}

void LogCapture::clear()
{
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace ros_test_support
