#ifndef ARM_SIM_DEMOS_TEST_ARM_DOUBLES_H
#define ARM_SIM_DEMOS_TEST_ARM_DOUBLES_H

// Test doubles of the simulated arm for the arm programs: its arm
// description, its joint state topic and its trajectory action.

#include <actionlib/server/simple_action_server.h>
#include <control_msgs/FollowJointTrajectoryAction.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace arm_doubles
{

using Names = std::vector<std::string>;

const Names ARM_JOINTS = { "jaco_arm_0_joint", "jaco_arm_1_joint", "jaco_arm_2_joint",
                           "jaco_arm_3_joint", "jaco_arm_4_joint", "jaco_arm_5_joint" };
const Names GRIPPER_JOINTS = { "jaco_finger_joint_0", "jaco_finger_joint_2", "jaco_finger_joint_4" };

/// The arm description the programs read under "/jaco".
inline void setArmDescription(const Names& armJoints = ARM_JOINTS, const Names& gripperJoints = GRIPPER_JOINTS)
{
  ros::param::set("/jaco/arm_joints", armJoints);
  ros::param::set("/jaco/gripper_joints", gripperJoints);
  ros::param::set("/jaco/palm_link", std::string("jaco_6_hand_limb"));
  ros::param::set("/jaco/arm_links", Names{ "jaco_0_base_limb" });
  ros::param::set("/jaco/gripper_links", Names{ "jaco_8_gripper_thumb" });
  ros::param::set("/jaco/effector_link", std::string("jaco_9_gripper_thumb_tip"));
}

/// A state with the given joints; joint k at position 0.1 * (k + 1), velocity and effort k.
inline sensor_msgs::JointState stateOf(const Names& names)
{
  sensor_msgs::JointState state;
  state.header.frame_id = "jaco_base";
  state.name = names;
  for (size_t k = 0; k < names.size(); ++k)
  {
    state.position.push_back(0.1 * (k + 1));
    state.velocity.push_back(k);
    state.effort.push_back(k);
  }
  return state;
}

/// Publishes a joint state on a topic 50 times a second from a thread of its own.
class JointStateSource
{
public:
  JointStateSource(const std::string& topic, const sensor_msgs::JointState& initial)
    : state_(initial), running_(true)
  {
    ros::NodeHandle node;
    publisher_ = node.advertise<sensor_msgs::JointState>(topic, 10);
    thread_ = std::thread([this] {
      while (running_)
      {
        publisher_.publish(state());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }

  ~JointStateSource()
  {
    running_ = false;
    thread_.join();
  }

  void set(const sensor_msgs::JointState& state)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
  }

  sensor_msgs::JointState state() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
  }

private:
  mutable std::mutex mutex_;
  sensor_msgs::JointState state_;
  ros::Publisher publisher_;
  std::atomic<bool> running_;
  std::thread thread_;
};

/**
 * The arm's trajectory action, served from a thread of its own. It keeps
 * every goal; it answers each with success after calling `onGoal`, or,
 * when told to stall, not before it is destroyed.
 */
class FakeTrajectoryServer
{
public:
  using Action = actionlib::SimpleActionServer<control_msgs::FollowJointTrajectoryAction>;
  // How each goal ends: at once, or only when it is cancelled or the server stops.
  enum class Outcome
  {
    SUCCEEDED,
    ABORTED,
    STALLS
  };

  FakeTrajectoryServer(const std::string& name, std::function<void()> onGoal = [] {},
                       Outcome outcome = Outcome::SUCCEEDED)
    : onGoal_(std::move(onGoal)), outcome_(outcome), stopping_(false), spinner_(1, &queue_)
  {
    ros::NodeHandle node;
    node.setCallbackQueue(&queue_);
    server_.reset(new Action(node, name, [this](const control_msgs::FollowJointTrajectoryGoalConstPtr& goal) {
      execute(goal);
    }, false));
    server_->start();
    spinner_.start();
  }

  ~FakeTrajectoryServer()
  {
    stopping_ = true;
    server_->shutdown();
    spinner_.stop();
  }

  std::vector<control_msgs::FollowJointTrajectoryGoal> goals() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return goals_;
  }

private:
  void execute(const control_msgs::FollowJointTrajectoryGoalConstPtr& goal)
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      goals_.push_back(*goal);
    }
    if (outcome_ == Outcome::STALLS)
    {
      while (!stopping_ && !server_->isPreemptRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      server_->setAborted();
      return;
    }
    onGoal_();
    if (outcome_ == Outcome::ABORTED)
      server_->setAborted();
    else
      server_->setSucceeded();
  }

  mutable std::mutex mutex_;
  std::vector<control_msgs::FollowJointTrajectoryGoal> goals_;
  std::function<void()> onGoal_;
  const Outcome outcome_;
  std::atomic<bool> stopping_;
  ros::CallbackQueue queue_;
  ros::AsyncSpinner spinner_;
  std::unique_ptr<Action> server_;
};

}  // namespace arm_doubles

#endif  // ARM_SIM_DEMOS_TEST_ARM_DOUBLES_H
