#ifndef ROS_TEST_SUPPORT_LAUNCHED_SYSTEM_H
#define ROS_TEST_SUPPORT_LAUNCHED_SYSTEM_H

#include <string>
#include <vector>

#include "ros_test_support/child_process.h"

namespace ros_test_support
{

/**
 * `roslaunch <package> <launch file> <arguments>...` as a user runs it, with
 * the environment of a devel space (its setup.bash), on the test's private
 * master: roslaunch finds the master running and starts no core of its
 * own. Going, it stops roslaunch as Ctrl-C does, so that every node it
 * started ends too.
 */
class LaunchedSystem
{
public:
  LaunchedSystem(const std::string& develPrefix, const std::string& package, const std::string& launchFile,
                 const std::vector<std::string>& arguments = {});
  ~LaunchedSystem();

  LaunchedSystem(const LaunchedSystem&) = delete;
  LaunchedSystem& operator=(const LaunchedSystem&) = delete;

  /// Waits until every service is offered, `timeoutSeconds` of wall time in all; false if one is not.
  bool waitForServices(const std::vector<std::string>& services, double timeoutSeconds);

  /// SIGINT, then waits up to `timeoutSeconds` for roslaunch to end; its status as ChildProcess::wait.
  int stop(double timeoutSeconds = 60.0);

  /// What roslaunch and its nodes wrote so far (standard output, then standard error).
  std::string output() const;

private:
  ChildProcess roslaunch_;
};

}  // namespace ros_test_support

#endif  // ROS_TEST_SUPPORT_LAUNCHED_SYSTEM_H
