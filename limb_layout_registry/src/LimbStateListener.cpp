/*
 * Keeps the newest arm and gripper angles from a joint state topic ready for polling. While the
 * listener is active, callback() asks the registry where each joint sits in the message, and
 * readGroup() copies one group's angles into registry order. The angles, validity flags, active
 * flag and time stamp share one mutex, because readers may run on another thread than the
 * callback. Messages are ignored until setActive(true) is called, so that call has to come before
 * waitForUpdate().
 */
#include "limb_layout_registry/LimbStateListener.h"

#include <sstream>

namespace limb_layout_registry
{

LimbStateListener::LimbStateListener(const LimbLayoutRegistry& arm, ros::NodeHandle& nh, const std::string& topic)
  : armValid(false), gripperValid(false), arm(arm), node(nh), active(false)
{
  subscriber = node.subscribe(topic, 1000, &LimbStateListener::callback, this);
}

void LimbStateListener::setActive(bool active)
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  this->active = active;
}

bool LimbStateListener::isActive() const
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  return active;
}

ros::Time LimbStateListener::getLastUpdateTime() const
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  return lastUpdate;
}

bool LimbStateListener::waitForUpdate(float timeout, float step) const
{
  if (!isActive())
  {
    ROS_ERROR(
        "Called LimbStateListener::waitForUpdate() without calling "
        "LimbStateListener::setActive(true) first");
    return false;
  }
  const ros::Time start = ros::Time::now();
  float elapsed = 0;
  // A negative timeout waits until a message is handled or ROS shuts down. The mutex is taken only
  // briefly inside getLastUpdateTime(), so the callback run by spinOnce() or by another thread can
  // store its result between checks.
  while (getLastUpdateTime() < start && (timeout < 0 || elapsed < timeout) && ros::ok())
  {
    ROS_INFO("LimbStateListener: Waiting...");
    ros::spinOnce();
    ros::Duration(step).sleep();
    elapsed = (ros::Time::now() - start).toSec();
  }
  return getLastUpdateTime() >= start;
}

std::vector<float> LimbStateListener::armAngles(bool& valid) const
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  valid = armValid;
  if (!valid)
    ROS_WARN("Arm angles were not complete in the last joint state callback");
  return armAnglesRead;
}

std::vector<float> LimbStateListener::gripperAngles(bool& valid) const
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  valid = gripperValid;
  if (!valid)
    ROS_WARN("Gripper angles were not complete in the last joint state callback");
  return gripperAnglesRead;
}

std::string LimbStateListener::toString() const
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  std::ostringstream text;
  text << "Arm (valid=" << armValid << "): ";
  for (const float angle : armAnglesRead)
    text << angle << " / ";
  text << " Gripper (valid=" << gripperValid << "): ";
  for (const float angle : gripperAnglesRead)
    text << angle << " / ";
  return text.str();
}

// Expects idx to hold the arm joints first and the gripper joints after them, with first as the
// group's offset. With two arm joints, the gripper is read from idx[2] onwards. An unreadable
// joint stays at 0 and makes the result false.
bool LimbStateListener::readGroup(const sensor_msgs::JointState& msg, const std::vector<int>& idx, size_t first,
                                  size_t count, std::vector<float>& angles) const
{
  angles.assign(count, 0.0f);
  bool complete = true;
  for (size_t i = 0; i < count; ++i)
  {
    const int index = idx[first + i];
    // The cast also catches an index of -1, which turns into a huge unsigned value and fails the
    // bound check.
    if (static_cast<size_t>(index) < msg.position.size())
    {
      angles[i] = static_cast<float>(msg.position[index]);
    }
    else
    {
      ROS_ERROR_STREAM("Inconsistency: position size in message is " << msg.position.size() << "< tying to index "
                                                                     << index);
      complete = false;
    }
  }
  return complete;
}

void LimbStateListener::callback(const sensor_msgs::JointState& msg)
{
  if (!isActive())
    return;
  std::vector<int> idx;
  const int code = arm.getJointIndices(msg.name, idx);
  if (code == -1)
  {
    ROS_WARN("Could not obtain indices of the arm joints in joint state, skipping it.");
    return;
  }

  std::lock_guard<std::recursive_mutex> guard(lock);
  const size_t nArm = arm.numArmJoints();
  const size_t nGrip = arm.numGripperJoints();
  bool armOK = false;
  bool gripperOK = false;
  if (code == 0 || code == 1)
    armOK = readGroup(msg, idx, 0, nArm, armAnglesRead);
  if (code == 0 || code == 2)
    gripperOK = readGroup(msg, idx, nArm, nGrip, gripperAnglesRead);
  // A message with the arm joints alone (code 1) marks the gripper as not valid, although
  // gripperAnglesRead still holds the angles of an earlier message.
  if (armOK || gripperOK)
  {
    armValid = armOK;
    gripperValid = gripperOK;
  }
  // This is the time of handling, not the header's stamp, so that waitForUpdate() can compare it
  // with its own start time.
  lastUpdate = ros::Time::now();
}

}  // namespace limb_layout_registry
