#ifndef ROS_TEST_SUPPORT_PROCESS_SCOPE_H
#define ROS_TEST_SUPPORT_PROCESS_SCOPE_H

#include <sys/types.h>

#include <string>

namespace ros_test_support
{

/**
 * What a test process leaves behind when it ends, however it ends (a
 * return, an abort, a crash, SIGKILL at CTest's time limit): nothing.
 *
 * Set up once, before the process starts its first program (PrivateMaster
 * and ChildProcess do it; code that starts programs otherwise calls
 * processScope() first):
 * - every program it starts, and what those start in turn, inherits a tag
 *   in its environment; roslaunch passes it on to its nodes, although each
 *   of them runs in a session of its own;
 * - the process gets a temporary folder of its own, for what its tests
 *   write: ROS_HOME and ROS_LOG_DIR name a folder in it, so that
 *   rosmaster's, roslaunch's and the nodes' logs stay out of the user's
 *   home, and ChildProcess and TemporaryFile keep their files there;
 * - a sweeper process, out of the process tree (CTest's kill does not reach
 *   it), waits on a pipe that only this process holds open. When the pipe
 *   closes, this process has ended: the sweeper sends SIGTERM to every live
 *   process that carries the tag, SIGKILL to those left after a grace of
 *   1.5 s, removes the temporary folder and ends.
 */
struct ProcessScope
{
  /// The sweeper's process id.
  pid_t sweeper;
  /// What the environment of every process this one starts holds.
  std::string tag;
  /// The temporary folder of this process, under /tmp.
  std::string folder;
  /// ROS_HOME of this process and its programs, in the folder; ROS_LOG_DIR is its "log".
  std::string rosHome;
};

/// Sets the scope up on the first call (thread-safe); throws std::runtime_error when it cannot.
const ProcessScope& processScope();

}  // namespace ros_test_support

#endif  // ROS_TEST_SUPPORT_PROCESS_SCOPE_H
