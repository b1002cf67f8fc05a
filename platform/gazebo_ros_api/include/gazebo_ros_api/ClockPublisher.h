#ifndef GAZEBO_ROS_API_CLOCK_PUBLISHER_H
#define GAZEBO_ROS_API_CLOCK_PUBLISHER_H

#include <chrono>
#include <vector>

#include <gazebo/common/Events.hh>
#include <gazebo/common/Time.hh>
#include <gazebo/common/UpdateInfo.hh>
#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>

#include "gazebo_ros_api/RealTimeBound.h"

namespace gazebo_ros_api
{

/**
 * Publishes the simulation time on /clock at the start of every step, or
 * at most `frequency` times per simulated second when that is positive.
 *
 * On simulated time (/use_sim_time) the step itself sets this process's
 * ROS time to the step's time (ros::Time::setNow) before the step's other
 * callbacks run: within a step, ros::Time::now() in the simulator is the
 * time of that step, as the plugins' players and timers expect, without
 * waiting for /clock to come back through ROS.
 *
 roscpp in this process has no /clock subscription of its own (the ROS
 * API plugin sees to that: it would take every node's /clock), so only the
 * steps set ROS time. The time is published from the step as a shared
 * message, handed at once to any subscriber in this process (intraprocess,
 * without a copy), and a step publishes only once such subscribers have let
 * go of the message before, which they had the whole last step to take. Peers get every
 * published time in order; serialising for them and sending is roscpp's
 * polling thread's. A wait longer than `kMaxClockWait` is given up with a
 * WARN, at most one each `kWarningPeriod` seconds of wall time.
 *
 * On simulated time a step also ends no sooner than keeps the simulation
 * within `kMaxRealTimeFactor` times real time (RealTimeBound), however
 * fast the physics could step: roscpp's timers and sleeps on simulated
 * time look at the clock about once per millisecond of wall time, and the
 * ROS side of the plugins (the trajectory server's timer, a player waiting
 * for its point) must see the arm often enough to catch it within a goal
 * tolerance of 0.01 rad at the joints' 1.5 rad/s. Paced runs (1 kHz, real
 * time) are never held.
 */
class ClockPublisher
{
public:
  ClockPublisher(ros::NodeHandle& node, double frequency);

  ClockPublisher(const ClockPublisher&) = delete;
  ClockPublisher& operator=(const ClockPublisher&) = delete;

  static constexpr double kMaxClockWait = 1.0;
  /// Wall time, not ROS time (rosconsole's throttle): while the waits fail, a step takes a second for a millisecond.
  static constexpr double kWarningPeriod = 10.0;
  /// Messages reused in turn once no subscriber in this process holds them any more.
  static constexpr size_t kMessages = 8;
  static constexpr double kMaxRealTimeFactor = 3.0;

private:
  void onWorldUpdate(const gazebo::common::UpdateInfo& info);
  void onWorldUpdateEnd();
  /// A message that nothing else holds; a new one when every message is still held.
  const rosgraph_msgs::ClockPtr& freeMessage();
  /// Until roscpp's own subscription has let go of the last message published.
  void waitForLastMessage();

  ros::Publisher publisher_;
  std::vector<rosgraph_msgs::ClockPtr> messages_;
  rosgraph_msgs::ClockPtr last_;
  gazebo::common::Time period_;
  gazebo::common::Time lastPublished_;
  bool published_ = false;
  std::chrono::steady_clock::time_point nextWarning_;
  gazebo::common::Time stepTime_;
  RealTimeBound bound_{ kMaxRealTimeFactor };
  gazebo::event::ConnectionPtr updateConnection_;
  gazebo::event::ConnectionPtr updateEndConnection_;
};

}  // namespace gazebo_ros_api

#endif  // GAZEBO_ROS_API_CLOCK_PUBLISHER_H
