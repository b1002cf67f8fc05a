// A test process that starts a master and a launch, says so on its standard
// output ("ready <sweeper pid> <temporary folder>"), and on SIGUSR1 ends without
// stopping them, as its first argument says: "abort", or "exit" (a normal
// end of the process). Anything else: it waits until something kills it.
#include <ros/ros.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "ros_test_support/launched_system.h"
#include "ros_test_support/private_master.h"
#include "ros_test_support/process_scope.h"

int main(int argc, char** argv)
{
  const std::string how = argc > 1 ? argv[1] : "wait";
  // Blocked before any thread starts, so that every thread leaves it to sigwait.
  sigset_t end;
  sigemptyset(&end);
  sigaddset(&end, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &end, nullptr);
  auto* master = new ros_test_support::PrivateMaster();
  ros::init(argc, argv, "abandoned_test_process", ros::init_options::NoSigintHandler);
  ros::start();
  auto* system =
      new ros_test_support::LaunchedSystem(CATKIN_DEVEL_PREFIX, "ros_test_support", "lingering_nodes.launch");
  if (!system->waitForServices({ "/lingering/get_loggers", "/stubborn/get_loggers" }, 60.0))
  {
    std::cout << "the launch did not come up:\n" << system->output() << std::endl;
    return 2;
  }
  const ros_test_support::ProcessScope& scope = ros_test_support::processScope();
  std::cout << "ready " << scope.sweeper << " " << scope.folder << std::endl;
  (void)master;

  while (how != "abort" && how != "exit")
    pause();
  int received;
  sigwait(&end, &received);
  if (how == "abort")
  {
    const rlimit noCore{ 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
  }
  if (how == "exit")
  {
    ros::shutdown();
    std::exit(0);
  }
  return 1;
}
