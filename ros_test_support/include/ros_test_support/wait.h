#ifndef ROS_TEST_SUPPORT_WAIT_H
#define ROS_TEST_SUPPORT_WAIT_H

#include <chrono>
#include <thread>

namespace ros_test_support
{

/**
 * Polls `condition` until it holds or `timeoutSeconds` of wall time have
 * passed; true when it held. Tests wait with generous timeouts and leave as
 * soon as the condition holds, so they neither flake under load nor idle.
 * This is the one wait of the tests: each waits for the condition it means,
 * never for a time it guesses to be long enough.
 */
template <typename Condition>
bool waitUntil(Condition condition, double timeoutSeconds, std::chrono::milliseconds poll = std::chrono::milliseconds(10))
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (!condition())
  {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

/**
 * For a behaviour that is itself a span of time ("while the world is halted
 * nothing more is published"): polls `condition` for `seconds` of wall time;
 * false as soon as it fails. A test says why its span shows the behaviour.
 */
template <typename Condition>
bool holdsFor(Condition condition, double seconds, std::chrono::milliseconds poll = std::chrono::milliseconds(10))
{
  return !waitUntil([&] { return !condition(); }, seconds, poll);
}

}  // namespace ros_test_support

#endif  // ROS_TEST_SUPPORT_WAIT_H
