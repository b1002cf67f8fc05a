// A node that does nothing until it is stopped; with --stubborn it ignores
// SIGINT and SIGTERM, as a node stuck in a call does, so that only SIGKILL
// ends it.
#include <ros/ros.h>

#include <signal.h>

#include <cstring>

int main(int argc, char** argv)
{
  ros::init(argc, argv, "lingering", ros::init_options::NoSigintHandler);
  const bool stubborn = argc > 1 && std::strcmp(argv[argc - 1], "--stubborn") == 0;
  if (stubborn)
  {
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
  }
  else
  {
    signal(SIGINT, [](int) { ros::requestShutdown(); });
  }
  ros::NodeHandle node;
  ros::spin();
  return 0;
}
