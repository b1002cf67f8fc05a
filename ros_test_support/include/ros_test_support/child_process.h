#ifndef ROS_TEST_SUPPORT_CHILD_PROCESS_H
#define ROS_TEST_SUPPORT_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace ros_test_support
{

/**
 * A program started by a test, with its standard output and standard error
 * captured in files of their own, in the process's temporary folder. It inherits the environment, so it talks
 * to the test's private master. The destructor kills a process that still
 * runs.
 */
class ChildProcess
{
public:
  /// Starts argv[0] (a path, or a name looked up on PATH) with the arguments.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();

  /// Sends a signal; no effect once the process has ended.
  void signal(int signalNumber);

  /**
   * Waits up to `timeoutSeconds` for the process to end. Returns its exit
   * status, 128 + the signal number when a signal ended it, or -1 when it
   * still runs.
   */
  int wait(double timeoutSeconds);

  /// Everything written so far.
  std::string standardOutput() const;
  std::string standardError() const;

  /// Waits up to `timeoutSeconds` until the standard output or error holds `text`.
  bool waitForOutput(const std::string& text, double timeoutSeconds) const;

private:
  pid_t pid_;
  int status_;
  bool ended_;
  std::string outPath_;
  std::string errPath_;
};

struct ProgramResult
{
  int exitStatus;  ///< as ChildProcess::wait, -1 when it was killed for running too long
  std::string out;
  std::string err;
};

/// Runs a program to its end (killing it after `timeoutSeconds`).
ProgramResult runProgram(const std::vector<std::string>& argv, double timeoutSeconds = 30.0);

/**
 * While it lives, the programs this process starts print each rosconsole
 * line as "[<logger>] <message>", so that a test can read the channel a
 * program logs on.
 */
class LoggerNamesShown
{
public:
  LoggerNamesShown();
  ~LoggerNamesShown();

  LoggerNamesShown(const LoggerNamesShown&) = delete;
  LoggerNamesShown& operator=(const LoggerNamesShown&) = delete;

private:
  bool hadFormat_;
  std::string format_;
};

/// True when a program's output `text` holds `part`.
inline bool contains(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

}  // namespace ros_test_support

#endif  // ROS_TEST_SUPPORT_CHILD_PROCESS_H
