#ifndef ROS_TEST_SUPPORT_LOG_CAPTURE_H
#define ROS_TEST_SUPPORT_LOG_CAPTURE_H

#include <ros/console.h>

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
 *
 * Read from log4cxx itself: Debian's ros::console::get_loggers destroys the
 * logger repository, and the next new logger crashes the process (which is
 * also what a node's "get_loggers" service does to it).
 */
std::vector<std::string> loggersOf(const std::string& package);

}  // namespace ros_test_support

#endif  // ROS_TEST_SUPPORT_LOG_CAPTURE_H
