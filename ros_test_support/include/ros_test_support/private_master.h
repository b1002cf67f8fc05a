#ifndef ROS_TEST_SUPPORT_PRIVATE_MASTER_H
#define ROS_TEST_SUPPORT_PRIVATE_MASTER_H

#include <sys/types.h>

#include <string>

namespace ros_test_support
{

/**
 * A rosmaster of the test's own, on a free port of the loopback interface.
 *
 * The constructor starts `rosmaster --core` and returns once it answers;
 * it points ROS_MASTER_URI (and ROS_HOSTNAME, when unset) at it, so that
 * ros::init in this process and every child process started afterwards
 * talk to this master only. The destructor stops the master and restores
 * the previous ROS_MASTER_URI.
 */
class PrivateMaster
{
public:
  /// Throws std::runtime_error when the master does not come up within 20 s.
  PrivateMaster();
  ~PrivateMaster();

  PrivateMaster(const PrivateMaster&) = delete;
  PrivateMaster& operator=(const PrivateMaster&) = delete;

  const std::string& uri() const { return uri_; }
  int port() const { return port_; }

private:
  void stop();

  int port_;
  std::string uri_;
  pid_t pid_;
  bool hadPreviousUri_;
  std::string previousUri_;
};

/// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int findFreePort();

/// Whether the process has a socket of its own listening on the TCP port.
bool listensOn(pid_t pid, int port);

}  // namespace ros_test_support

#endif  // ROS_TEST_SUPPORT_PRIVATE_MASTER_H
