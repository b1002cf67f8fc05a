// Commands a target velocity for one arm joint:
// JointTargetSender <joint number> <velocity> [state topic] [command topic]
#include "arm_sim_demos/single_joint_command.h"

namespace
{

std::string waitingText(const std::string& commandTopic)
{
  return "JointTargetSender: Waiting for subscribers to " + commandTopic + "...";
}

}  // namespace

int main(int argc, char** argv)
{
  return runSingleJointCommand(argc, argv, SingleJointCommand{ "velocity", true, waitingText, 5.0 });
}
