#ifndef ARM_SIM_DEMOS_SINGLE_JOINT_COMMAND_H
#define ARM_SIM_DEMOS_SINGLE_JOINT_COMMAND_H

#include <string>

/// What sets the single-joint command programs apart.
struct SingleJointCommand
{
  /// "velocity" or "position": the usage text and the field the target goes to.
  std::string targetKind;
  bool setsVelocity;
  /// Logged each second while the command topic has no subscriber.
  std::string (*waitingText)(const std::string& commandTopic);
  /// Left to late subscribers of the latched command before exiting.
  double finalPause;
};

/**
 * The whole program: `program <joint number> <target> [state topic]
 * [command topic]` publishes the current state with all velocities 0 and
 * the target in the joint's entry, latched, once a subscriber is there.
 * Returns the exit status.
 */
int runSingleJointCommand(int argc, char** argv, const SingleJointCommand& command);

#endif  // ARM_SIM_DEMOS_SINGLE_JOINT_COMMAND_H
