/*
 * Fetches one fresh joint state and maps the arm description onto it. The callback stores the
 * message and raises a flag, which the waiting function clears first and then polls while it
 * serves the queue itself.
 */
#include "arm_sim_demos/joint_state_wait.h"

sensor_msgs::JointState js;
bool received_js = false;

void jointStateCallback(const sensor_msgs::JointState& msg)
{
  js = msg;
  received_js = true;
}

sensor_msgs::JointState getCurrentJointState(std::string& topic, ros::NodeHandle& nh)
{
  received_js = false;
  // Lives only for this call, so no callback changes js between waits.
  ros::Subscriber subscriber = nh.subscribe(topic, 10, jointStateCallback);
  ROS_INFO("Waiting until current joint state arrives...");
  while (!received_js && ros::ok())
    ros::spinOnce();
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
