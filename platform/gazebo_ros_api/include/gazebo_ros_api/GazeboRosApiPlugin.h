#ifndef GAZEBO_ROS_API_GAZEBO_ROS_API_PLUGIN_H
#define GAZEBO_ROS_API_GAZEBO_ROS_API_PLUGIN_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gazebo/common/Events.hh>
#include <gazebo/common/Plugin.hh>
#include <ros/ros.h>
#include <safe_logger_services/logger_list_service.h>

#include "gazebo_ros_api/ClockPublisher.h"
#include "gazebo_ros_api/ModelSpawner.h"
#include "gazebo_ros_api/PhysicsConfigurator.h"

namespace gazebo
{

/**
 * The simulator's ROS node "gazebo". Load initialises ROS (without a SIGINT
 * handler of its own, so the host shuts down in its own order) and starts
 * an asynchronous spinner on the global callback queue. Once the world is
 * created it publishes /clock and serves /gazebo/spawn_sdf_model and
 * /gazebo/set_physics_properties. Being a system plugin it is destroyed
 * after every model and world plugin, and then shuts ROS down; a ROS
 * shutdown from outside asks the host to stop. Constructing and destroying
 * one that was never loaded touches nothing outside it.
 *
 * The simulator's ROS time is its steps' time alone: roscpp in this
 * process takes nothing from /clock (on simulated time it would take every
 * node's), and another node that publishes /clock is named in a WARN every
 * few seconds.
 *
 * Parameters (in /gazebo): pub_clock_frequency (Hz of simulated time, 0
 * or absent: every step; below 1 Hz, or not a finite number, it is refused
 * with a WARN and /clock comes every step) and max_model_xml_size (bytes,
 * 16 MiB by default).
 */
class GazeboRosApiPlugin : public SystemPlugin
{
public:
  GazeboRosApiPlugin();
  ~GazeboRosApiPlugin() override;

  void Load(int argc, char** argv) override;

private:
  void onWorldCreated(const std::string& worldName);
  void watchForRosShutdown();
  /// /use_sim_time as the master holds it.
  static bool simulatedTimeIsSet();
  static void warnOfOtherClockPublishers();

  /// Load has initialised ROS, so the destructor shuts it down.
  bool initialisedRos_ = false;
  std::unique_ptr<ros::NodeHandle> node_;
  std::unique_ptr<ros::AsyncSpinner> spinner_;
  std::unique_ptr<safe_logger_services::LoggerListService> loggerList_;
  std::unique_ptr<gazebo_ros_api::ClockPublisher> clock_;
  std::unique_ptr<gazebo_ros_api::ModelSpawner> spawner_;
  std::unique_ptr<gazebo_ros_api::PhysicsConfigurator> physics_;
  ros::ServiceServer spawnService_;
  ros::ServiceServer physicsService_;
  ros::WallTimer clockWatch_;
  event::ConnectionPtr worldCreatedConnection_;

  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool unloading_ = false;
  std::thread shutdownWatch_;
};

}  // namespace gazebo

#endif  // GAZEBO_ROS_API_GAZEBO_ROS_API_PLUGIN_H
