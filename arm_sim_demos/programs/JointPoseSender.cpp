// Commands a target position for one arm joint:
// JointPoseSender <joint number> <position> [state topic] [command topic]
#include "arm_sim_demos/single_joint_command.h"

namespace
{

std::string waitingText(const std::string&)
{
  return "JointPoseSender: waiting for subscribers...";
}

}  // namespace

int main(int argc, char** argv)
{
  return runSingleJointCommand(argc, argv, SingleJointCommand{ "position", false, waitingText, 1.0 });
}
