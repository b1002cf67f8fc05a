#ifndef ROS_TEST_SUPPORT_LOG_CAPTURE_H
#define ROS_TEST_SUPPORT_LOG_CAPTURE_H

#include <ros/console.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ros_test_support
{

/// One line that went through rosconsole.
struct LogEntry
{
  ros::console::Level level;
  std::string message;
};

/**
 * Records every rosconsole line of this process from construction to
 * destruction, so a test can assert on a logged line and its level.
 * Lines are recorded whatever thread logs them; several captures may live
 * at once (each sees every line).
 */
class LogCapture : public ros::console::LogAppender
{
public:
  LogCapture();
  ~LogCapture() override;

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void log(ros::console::Level level, const char* str, const char* file, const char* function,
           int line) override;

  std::vector<LogEntry> entries() const;

  /// Number of lines at `level` whose message contains `text`.
  size_t count(ros::console::Level level, const std::string& text) const;

  bool contains(ros::console::Level level, const std::string& text) const
  {
    return count(level, text) > 0;
  }

  /// Waits up to `timeoutSeconds` of wall time for such a line.
  bool waitFor(ros::console::Level level, const std::string& text, double timeoutSeconds) const;

  /// All lines recorded so far, one per line, with their level; for failure messages.
  std::string dump() const;

  void clear();

private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

const char* levelName(ros::console::Level level);

/**
 * The names of this process's rosconsole loggers on the channel of
 * `package` ("ros.<package>") or below it, sorted. A logger exists once a
 * line of it has been reached, whatever its level.
 * Read as safe_logger_services reads them: Debian's
 * ros::console::get_loggers destroys log4cxx's logger repository.
 */
std::vector<std::string> loggersOf(const std::string& package);

/**
 * The loggers and their levels ("debug", "info", ...) that the node
 * `nodeName` answers on its "get_loggers" service, as `rosconsole list`
 * asks; empty when the call fails.
 */
std::map<std::string, std::string> loggersServedBy(const std::string& nodeName);

/// Sets a logger's level through the node's "set_logger_level", as `rosconsole set` does.
bool setLoggerLevelOf(const std::string& nodeName, const std::string& logger, const std::string& level);

}  // namespace ros_test_support

#endif  // ROS_TEST_SUPPORT_LOG_CAPTURE_H
