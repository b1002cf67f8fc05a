#include "arm_sim_demos/joint_state_wait.h"

#include <ros/callback_queue.h>
#include <signal.h>

#include <atomic>

sensor_msgs::JointState js;
bool received_js = false;

namespace
{

std::atomic<bool> interrupted{ false };

void noteInterrupt(int)
{
  interrupted = true;
}

}  // namespace

void jointStateCallback(const sensor_msgs::JointState& msg)
{
  js = msg;
  received_js = true;
}

sensor_msgs::JointState getCurrentJointState(std::string& topic, ros::NodeHandle& nh)
{
  received_js = false;
  // A queue of its own, served asleep in slices: no core spins while nothing comes.
  ros::CallbackQueue queue;
  ros::NodeHandle waiting(nh);
  waiting.setCallbackQueue(&queue);
  ros::Subscriber subscriber = waiting.subscribe(topic, 10, jointStateCallback);
  ROS_INFO("Waiting until current joint state arrives...");

  // roscpp's own handler would shut ROS down at once, and its log with it:
  // while waiting, an interrupt is taken here, so that the wait can say why
  // it gives up before ROS goes.
  interrupted = false;
  struct sigaction noting = {}, previous = {};
  noting.sa_handler = noteInterrupt;
  sigemptyset(&noting.sa_mask);
  sigaction(SIGINT, &noting, &previous);
  while (!received_js && !interrupted && ros::ok())
    queue.callAvailable(ros::WallDuration(0.1));
  sigaction(SIGINT, &previous, nullptr);

  if (!received_js)
  {
    ROS_ERROR("ROS shut down before a joint state arrived on %s", topic.c_str());
    if (interrupted)
      ros::shutdown();
    return js;
  }
  ROS_INFO("Joint state received.");
  return js;
}

bool findArmJoints(const limb_layout_registry::LimbLayoutRegistry& arm, const sensor_msgs::JointState& state,
                   std::vector<int>& idx)
{
  if (arm.getJointIndices(state.name, idx) != 0)
  {
    ROS_ERROR("Current state does not have all arm joint names.");
    return false;
  }
  // Code 0: every index names an entry of state.name.
  for (const int index : idx)
  {
    // Names and positions are separate arrays, so a found name does not guarantee a position.
    if (static_cast<size_t>(index) >= state.position.size())
    {
      ROS_ERROR("Current state has no position for joint %s.", state.name[index].c_str());
      return false;
    }
  }
  return true;
}
