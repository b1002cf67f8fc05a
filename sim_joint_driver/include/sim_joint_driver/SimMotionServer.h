#ifndef SIM_JOINT_DRIVER_SIM_MOTION_SERVER_H
#define SIM_JOINT_DRIVER_SIM_MOTION_SERVER_H

#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <gazebo/common/Plugin.hh>
#include <gazebo/physics/physics.hh>
#include <motion_playback/MotionPlaybackServer.h>
#include <gazebo_ros_api/StoppableTimer.h>
#include <ros/ros.h>
#include <sim_host/served_names.h>

#include "sim_joint_driver/JointControllerThreadsafe.h"

namespace gazebo
{

/**
 * Runs the joint trajectory action server inside the simulator. A 1 ms ROS
 * timer copies the arm's joint state into the server's current-state
 * vectors and, while a goal is in play, moves the server's targets into the
 * model's shared joint controller; when a goal ends every joint is held at
 * its last target. Needs the controller that the PID joint control plugin
 * adds, so loads after it.
 *
 * Plugin elements: robot_components_namespace (default: the model's name),
 * trajectory_param_namespace (default: the arm namespace). The action is
 * served for one model at a time.
 *
 * Locks: the controller lock is taken before valueLock, never the reverse.
 */
class SimMotionServer : public ModelPlugin, public sim_host::ServedNamesSource
{
public:
  SimMotionServer();
  ~SimMotionServer() override;

  void Load(physics::ModelPtr model, sdf::ElementPtr sdf) override;
  /// The trajectory action.
  std::vector<std::string> ServedNames(const std::string& modelName, const sdf::ElementPtr& sdf) const override;

  /// Logs only; nothing calls it.
  virtual void UpdateChild();

  /// The timer callback: one tick.
  void WorldUpdate(const ros::TimerEvent& event);
  /// Positions (capped to [-PI, PI]) and velocities of the arm's joints, in the arm's joint order.
  void readJointStates(std::vector<float>& angles, std::vector<float>& velocities);
  bool isGripper(const physics::JointPtr& joint) const;

private:
  /// The namespaces of the arm description and of the trajectory parameters, from the plugin element.
  static void parameterNamespaces(const std::string& modelName, const sdf::ElementPtr& sdf, std::string& arm,
                                  bool& armGiven, std::string& trajectory, bool& trajectoryGiven);
  /// Holds every joint at the last target positions of the ended goal.
  bool holdLastTargets(const std::vector<std::string>& names);
  bool applyGoalTargets(const std::vector<std::string>& names);
  /// The joint of this name, or empty after a FATAL line.
  physics::JointPtr armJoint(const std::string& name) const;

  physics::ModelPtr model;
  motion_playback::MotionPlaybackServerPtr trajectoryServer;
  std::vector<float> targetPos;
  std::vector<float> targetVel;
  std::vector<float> currentAngles;
  std::vector<float> currentVels;
  boost::mutex valueLock;
  bool goalWasActive;
  boost::shared_ptr<ros::NodeHandle> nodeHandle;
  boost::shared_ptr<physics::JointControllerThreadsafe> jointController;
  gazebo_ros_api::StoppableTimer updateTimer;
};

}  // namespace gazebo

#endif  // SIM_JOINT_DRIVER_SIM_MOTION_SERVER_H
