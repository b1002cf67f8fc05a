#include "ros_test_support/log_capture.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace ros_test_support
{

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

LogCapture::LogCapture()
{
  ros::console::register_appender(this);
}

LogCapture::~LogCapture()
{
  ros::console::deregister_appender(this);
}

void LogCapture::log(ros::console::Level level, const char* str, const char*, const char*, int)
{
  std::lock_guard<std::mutex> lock(mutex_);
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
  for (const LogEntry& entry : entries_)
    if (entry.level == level && entry.message.find(text) != std::string::npos)
      ++matches;
  return matches;
}

bool LogCapture::waitFor(ros::console::Level level, const std::string& text, double timeoutSeconds) const
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (!contains(level, text))
  {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string LogCapture::dump() const
{
  std::ostringstream text;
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
