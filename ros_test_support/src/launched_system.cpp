/*
 * Runs roslaunch as a child process and lets a caller wait for services, interrupt it and collect
 * its output. Construction builds one shell command and hands it to the process member, on which
 * the methods then act. The destructor stops the child, so a launched system does not need an
 * explicit stop().
 */
#include "ros_test_support/launched_system.h"

#include <signal.h>

#include <ros/ros.h>

#include "ros_test_support/wait.h"

namespace ros_test_support
{
namespace
{

// A single quote cannot be escaped inside single quotes, so it closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
  std::string result = "'";
  for (char c : text)
    result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

std::vector<std::string> roslaunchCommand(const std::string& develPrefix, const std::string& package,
                                          const std::string& launchFile, const std::vector<std::string>& arguments)
{
  // With exec, roslaunch takes over bash's process, so stop() signals roslaunch itself.
  std::string command = "source " + quoted(develPrefix + "/setup.bash") + " && exec roslaunch " + quoted(package) +
                        " " + quoted(launchFile);
  for (const std::string& argument : arguments)
    command += " " + quoted(argument);
  return {"/bin/bash", "-c", command};
}

}  // namespace

LaunchedSystem::LaunchedSystem(const std::string& develPrefix, const std::string& package,
                               const std::string& launchFile, const std::vector<std::string>& arguments)
  : roslaunch_(roslaunchCommand(develPrefix, package, launchFile, arguments))
{
}

LaunchedSystem::~LaunchedSystem()
{
  stop();
}

bool LaunchedSystem::waitForServices(const std::vector<std::string>& services, double timeoutSeconds)
{
  // The predicate also ends the wait when roslaunch has exited; the last running() turns that case
  // into false.
  return waitUntil(
      [&] {
        for (const std::string& service : services)
          if (!ros::service::exists(service, false))
            return !roslaunch_.running();  // nothing more will come
        return true;
      },
      timeoutSeconds, std::chrono::milliseconds(200)) &&
         roslaunch_.running();
}

int LaunchedSystem::stop(double timeoutSeconds)
{
  roslaunch_.signal(SIGINT);
  return roslaunch_.wait(timeoutSeconds);
}

std::string LaunchedSystem::output() const
{
  return roslaunch_.standardOutput() + roslaunch_.standardError();
}

}  // namespace ros_test_support
